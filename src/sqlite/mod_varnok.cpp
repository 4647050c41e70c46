// The SQLite extension mod_varnok: news archives queried in place.
//
//   .load mod_varnok                        (the sqlite3 shell; or
//                                            sqlite3_load_extension)
//   SELECT date, text FROM varnok_entries('news.qrn') WHERE date >= '2008-01-01';
//   SELECT sound, problems FROM varnok_check('news.qrn');
//   SELECT varnok_date(39807), varnok_day('2008-12-25');
//
// varnok_entries(path [, encoding [, lossless [, strict]]]) is a table-valued
// function (an eponymous-only virtual table) with the columns entry, day,
// date (ISO text), text and reserved (the header's uninterpreted field).
// It reads the archive front to back through archive::Input and
// archive::Entries, one entry at a time, as varnok convert reads it: the
// entries with a text, each CR LF pair a blank; with `lossless` true every
// entry, its text as it is. A text is read only when the statement uses the
// text column (else passed over, as check passes over it), and decoded when
// SQLite first asks for it. Texts are decoded by report::decode_text into
// UTF-8 TEXT, as `encoding` (cp1252 by default; report::encoding_named's
// names) says; raw gives the bytes as a BLOB. A damaged archive is read as
// convert reads it; with `strict` true the reading stops with an error in
// check's words, "NAME: damaged: PROBLEMS", once the damage is seen (the
// entries before it have been given). An input that is not an archive
// (archive::not_an_archive) ends the reading with the error "NAME: not a
// news archive (it looks like Parquet)", and varnok_check with the same.
//
// varnok_check(path) is a table-valued function too: one row, a column for
// each field of varnok check --json (report::kCheckFields, the values of
// report::check_values): archive, archive_hex (NULL for a name that is
// UTF-8), sound (1 or 0), declared, present, with_text, empty,
// earliest_date, latest_date (NULL for none), size, trailing_bytes,
// problems (a JSON list), out_of_order, day_zero, notes (a JSON list).
// Edge choice: a name that is not UTF-8 has U+FFFD for each sequence that
// is not (report::fix_text) in the archive column; archive_hex has its bytes.
//
// varnok_date(day) gives the ISO date of a day number, varnok_day(date) the
// day number of a date (yyyy-mm-dd or mm-dd-yyyy). A NULL argument to these
// scalars gives NULL.
//
// A missing file, a failed read or a bad argument is an SQLite error that
// names it, in the command line's words: a name or an argument from outside
// is shown with its control bytes and the bytes that are not UTF-8 as \xHH
// (intake::shown). A text argument holding a NUL byte is an error, not cut
// there. Only a regular file is read: a folder, a FIFO or a device is
// refused before it is opened for reading (a FIFO would hold the statement
// where no interruption ends it).
//
// No function that reads a file can be called from a database's schema,
// only from the statements the application itself runs: the file readers
// are table-valued functions, which no CHECK constraint, DEFAULT, generated
// column or index can hold, and virtual tables marked SQLITE_VTAB_DIRECTONLY,
// which no view or trigger may use, whatever PRAGMA trusted_schema says.
// (SQLite 3.40, Debian 12's, still calls a scalar marked SQLITE_DIRECTONLY
// from a stored CHECK constraint, generated column or index when the schema
// was read before the extension was loaded: the reason varnok_check is no
// scalar.) The scalars read no file and are SQLITE_INNOCUOUS.
#include <sqlite3ext.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.hpp"
#include "calendar_text/calendar_text.hpp"
#include "intake/intake.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

SQLITE_EXTENSION_INIT1

namespace varnok::sqlite {
namespace {

// SQLITE_TRANSIENT without its C cast: SQLite copies the value. The marker
// is SQLite's own value -1, which is never called.
const sqlite3_destructor_type kTransient =
    reinterpret_cast<sqlite3_destructor_type>(  // NOLINT(performance-no-int-to-ptr)
        std::intptr_t{-1});

// Copies `message` into memory from sqlite3_malloc, as zErrMsg wants it.
char* sqlite_copy(const std::string& message) {
  return sqlite3_mprintf("%s", message.c_str());
}

// The text of the TEXT (or other) argument `value` into `text`, whole: false,
// with `problem` ("FUNCTION: WHAT 'TEXT' holds a NUL byte"), when it holds a
// NUL byte, where a C string would end it early.
bool argument_text(sqlite3_value* value, std::string_view function, std::string_view what,
                   std::string& text, std::string& problem) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  const int size = sqlite3_value_bytes(value);
  text.assign(bytes != nullptr ? bytes : "", bytes != nullptr ? static_cast<std::size_t>(size) : 0);
  if (text.find('\0') == std::string::npos) return true;
  problem.assign(function).append(": ").append(what);
  problem.append(" '").append(intake::shown(text)).append("' holds a NUL byte");
  return false;
}

// A failure in the command line's words: "NAME: reason", the name shown.
std::string failure_text(const archive::Failure& failure) {
  return intake::shown(failure.file) + ": " + failure.reason;
}

// Opens the regular file `path` into `input` (refusing any other kind
// before it is opened for reading) into `file`, which the caller closes.
bool open_archive(archive::Input& input, const std::string& path, platform::FileHandle& file,
                  archive::Failure& failure) {
  std::string reason;
  file = input.files().open_regular_for_reading(path.c_str(), reason);
  if (file == platform::kInvalidFile) {
    failure = {path, reason, archive::Failure::Kind::kRead};
    return false;
  }
  if (input.adopt(file, true, -1, path, failure)) return true;
  input.files().close(file, reason);
  file = platform::kInvalidFile;
  return false;
}

void close_archive(archive::Input& input, platform::FileHandle& file) {
  input.close();
  if (file == platform::kInvalidFile) return;
  std::string ignored;  // only read: a failed close loses nothing
  input.files().close(file, ignored);
  file = platform::kInvalidFile;
}

// ---------------------------------------------------------------- varnok_entries

enum ColumnNumber {
  kEntry,
  kDay,
  kDate,
  kText,
  kReserved,
  kPath,
  kEncoding,
  kLossless,
  kStrict,
};
constexpr int kFirstArgument = kPath;
constexpr int kArguments = 4;
// The bit of idxNum, past the arguments' bits, set when the statement asks
// for the text column: without it each text is passed over unread.
constexpr int kTextWanted = 1 << kArguments;

constexpr const char* kSchema =
    "CREATE TABLE x(entry INTEGER, day INTEGER, date TEXT, text, reserved INTEGER, "
    "path HIDDEN, encoding HIDDEN, lossless HIDDEN, strict HIDDEN)";

// One scan of an archive: opened by xFilter, an entry at a time by xNext.
struct Cursor {
  sqlite3_vtab_cursor base{};  // first, as SQLite casts to it
  std::unique_ptr<char[]> buffer;
  archive::Failure failure;
  std::optional<archive::Input> input;
  platform::FileHandle file = platform::kInvalidFile;
  std::optional<archive::Reader> reader;
  std::optional<archive::Entries> entries;
  report::Encoding encoding;
  bool lossless = false;
  bool strict = false;
  bool finished = false;
  bool at_end = true;
  bool text_wanted = false;  // the texts are read (else passed over)
  bool decoded = false;      // `text` holds the current entry's text
  std::int64_t rowid = 0;
  archive::EntryHeader header;
  std::uint32_t entry = 0;
  std::string bytes;  // the text as read, when wanted
  std::string text;   // decoded when first asked for (not for raw)
  // The arguments, for the hidden columns.
  std::string path;
  std::string encoding_name;

  ~Cursor() { close(); }

  void close() {
    entries.reset();
    reader.reset();
    if (input) close_archive(*input, file);
    input.reset();
  }
};

int fail(sqlite3_vtab* table, const std::string& message) {
  sqlite3_free(table->zErrMsg);
  table->zErrMsg = sqlite_copy(message);
  return SQLITE_ERROR;
}

int entries_connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table,
                    char** error) {
  const int declared = sqlite3_declare_vtab(db, kSchema);
  if (declared != SQLITE_OK) {
    *error = sqlite_copy(sqlite3_errmsg(db));
    return declared;
  }
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  auto* made = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (made == nullptr) return SQLITE_NOMEM;
  std::memset(made, 0, sizeof *made);
  *table = made;
  return SQLITE_OK;
}

int entries_disconnect(sqlite3_vtab* table) {
  sqlite3_free(table);
  return SQLITE_OK;
}

// The arguments given are the equality constraints on the hidden columns;
// idxNum has bit n set when argument n (path 0 ... strict 3) is given, and
// they are passed to xFilter in that order. An argument given but not
// usable makes this plan impossible (SQLite tries another). idxNum also
// has kTextWanted when the statement uses the text column (colUsed).
int entries_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  int given[kArguments] = {-1, -1, -1, -1};
  for (int index = 0; index < info->nConstraint; ++index) {
    const auto& constraint = info->aConstraint[index];
    if (constraint.iColumn < kFirstArgument) continue;
    if (constraint.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (!constraint.usable) return SQLITE_CONSTRAINT;
    given[constraint.iColumn - kFirstArgument] = index;
  }
  int mask = 0;
  int next = 1;
  for (int argument = 0; argument < kArguments; ++argument) {
    if (given[argument] < 0) continue;
    mask |= 1 << argument;
    info->aConstraintUsage[given[argument]].argvIndex = next++;
    info->aConstraintUsage[given[argument]].omit = 1;
  }
  if ((info->colUsed & (sqlite3_uint64{1} << kText)) != 0) mask |= kTextWanted;
  info->idxNum = mask;
  info->estimatedCost = (mask & 1) != 0 ? 100000.0 : 1e12;
  info->estimatedRows = 65535;
  return SQLITE_OK;
}

int entries_open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  auto* made = new (std::nothrow) Cursor;
  if (made == nullptr) return SQLITE_NOMEM;
  *cursor = &made->base;
  return SQLITE_OK;
}

Cursor& cursor_of(sqlite3_vtab_cursor* base) {
  return *reinterpret_cast<Cursor*>(base);
}

int entries_close(sqlite3_vtab_cursor* base) {
  delete &cursor_of(base);
  return SQLITE_OK;
}

// A flag argument: an integer (0 false, else true) or NULL (false).
bool flag_value(sqlite3_value* value, const char* name, bool& flag, std::string& problem) {
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_NULL) {
    flag = false;
    return true;
  }
  if (type != SQLITE_INTEGER) {
    problem = std::string("varnok_entries: ") + name + " must be an integer (0 or 1)";
    return false;
  }
  flag = sqlite3_value_int64(value) != 0;
  return true;
}

// Past the current entry to the next one to give; at_end when there is
// none. An error on a failed read, or under strict once damage is seen.
int advance(Cursor& cursor) {
  sqlite3_vtab* table = cursor.base.pVtab;
  while (cursor.entries->next(cursor.header)) {
    if (!cursor.lossless && cursor.header.text_length == 0) continue;
    cursor.entry = cursor.entries->number();
    cursor.bytes.clear();
    cursor.decoded = false;
    if (!(cursor.text_wanted
              ? cursor.entries->read_text(cursor.header, cursor.bytes, !cursor.lossless)
              : cursor.entries->skip_text(cursor.header))) {
      break;
    }
    if (cursor.strict && !cursor.input->sound()) break;
    ++cursor.rowid;
    return SQLITE_OK;
  }
  cursor.at_end = true;
  if (!cursor.failure.failed() && cursor.entries->done() && !cursor.finished) {
    cursor.finished = true;
    cursor.entries->finish();
  }
  if (cursor.failure.failed()) {
    const std::string message = failure_text(cursor.failure);
    cursor.close();
    return fail(table, message);
  }
  if (const std::string not_archive = archive::not_an_archive(cursor.input->findings());
      !not_archive.empty()) {
    const std::string message = intake::shown(cursor.input->name()) + ": " + not_archive;
    cursor.close();
    return fail(table, message);
  }
  if (cursor.strict && !cursor.input->sound()) {
    const std::string message = intake::shown(cursor.input->name()) + ": damaged: " +
                                archive::problems_text(cursor.input->findings().problems);
    cursor.close();
    return fail(table, message);
  }
  cursor.close();
  return SQLITE_OK;
}

int entries_filter(sqlite3_vtab_cursor* base, int mask, const char*, int count,
                   sqlite3_value** values) {
  Cursor& cursor = cursor_of(base);
  sqlite3_vtab* table = base->pVtab;
  cursor.close();
  cursor.at_end = true;
  cursor.finished = false;
  cursor.rowid = 0;
  cursor.failure = {};
  cursor.text_wanted = (mask & kTextWanted) != 0;
  sqlite3_value* arguments[kArguments] = {};
  int next = 0;
  for (int argument = 0; argument < kArguments; ++argument) {
    if ((mask & (1 << argument)) != 0 && next < count) arguments[argument] = values[next++];
  }
  if (arguments[0] == nullptr || sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
    return fail(table,
                "varnok_entries: no path given (varnok_entries(path [, encoding [, "
                "lossless [, strict]]]))");
  }
  std::string problem;
  if (!argument_text(arguments[0], "varnok_entries", "the path", cursor.path, problem)) {
    return fail(table, problem);
  }
  if (cursor.path.empty()) return fail(table, "varnok_entries: the path is empty");
  cursor.encoding_name = std::string(report::default_encoding_name());
  if (arguments[1] != nullptr && sqlite3_value_type(arguments[1]) != SQLITE_NULL &&
      !argument_text(arguments[1], "varnok_entries", "the encoding", cursor.encoding_name,
                     problem)) {
    return fail(table, problem);
  }
  const std::optional<report::Encoding> encoding = report::encoding_named(cursor.encoding_name);
  if (!encoding) {
    return fail(table, "varnok_entries: unknown encoding '" + intake::shown(cursor.encoding_name) +
                           "' (cp437, cp1252, latin1, raw or utf8)");
  }
  cursor.encoding = *encoding;
  cursor.lossless = false;
  cursor.strict = false;
  if ((arguments[2] != nullptr &&
       !flag_value(arguments[2], "lossless", cursor.lossless, problem)) ||
      (arguments[3] != nullptr && !flag_value(arguments[3], "strict", cursor.strict, problem))) {
    return fail(table, problem);
  }
  if (cursor.encoding.utf8 && cursor.lossless) {
    return fail(table,
                "varnok_entries: encoding utf8 cannot be used with lossless: it replaces bytes "
                "(raw gives them as they are)");
  }
  if (!cursor.buffer) cursor.buffer.reset(new char[archive::kStreamBufferSize]);
  cursor.input.emplace(platform::system_files());
  if (!open_archive(*cursor.input, cursor.path, cursor.file, cursor.failure)) {
    const std::string message = failure_text(cursor.failure);
    cursor.close();
    return fail(table, message);
  }
  cursor.reader.emplace(
      cursor.input->reader(cursor.buffer.get(), archive::kStreamBufferSize, cursor.failure));
  cursor.entries.emplace(*cursor.reader);
  cursor.at_end = false;
  return advance(cursor);
}

int entries_next(sqlite3_vtab_cursor* base) {
  return advance(cursor_of(base));
}

int entries_eof(sqlite3_vtab_cursor* base) {
  return cursor_of(base).at_end ? 1 : 0;
}

int entries_column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  Cursor& cursor = cursor_of(base);
  switch (column) {
    case kEntry:
      sqlite3_result_int64(context, cursor.entry);
      break;
    case kDay:
      sqlite3_result_int64(context, cursor.header.day_number);
      break;
    case kDate: {
      char date[10];
      calendar_text::write_iso_date(cursor.header.day_number, date);
      sqlite3_result_text(context, date, sizeof date, kTransient);
      break;
    }
    case kText:
      if (!cursor.text_wanted) {
        // SQLite names every column it may ask for in colUsed.
        sqlite3_result_error(context, "varnok_entries: the text column was not planned for", -1);
      } else if (cursor.encoding.raw) {
        sqlite3_result_blob64(context, cursor.bytes.data(), cursor.bytes.size(), kTransient);
      } else {
        if (!cursor.decoded) {
          cursor.text.clear();
          report::TextFixes fixes;
          report::decode_text(cursor.encoding, cursor.bytes, report::Nul::kKeep, cursor.text,
                              fixes);
          cursor.decoded = true;
        }
        sqlite3_result_text64(context, cursor.text.data(), cursor.text.size(), kTransient,
                              SQLITE_UTF8);
      }
      break;
    case kReserved:
      sqlite3_result_int64(context, cursor.header.uninterpreted);
      break;
    case kPath:
      sqlite3_result_text64(context, cursor.path.data(), cursor.path.size(), kTransient,
                            SQLITE_UTF8);
      break;
    case kEncoding:
      sqlite3_result_text64(context, cursor.encoding_name.data(), cursor.encoding_name.size(),
                            kTransient, SQLITE_UTF8);
      break;
    case kLossless:
      sqlite3_result_int(context, cursor.lossless ? 1 : 0);
      break;
    case kStrict:
      sqlite3_result_int(context, cursor.strict ? 1 : 0);
      break;
    default:
      sqlite3_result_null(context);
      break;
  }
  return SQLITE_OK;
}

int entries_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
  *rowid = cursor_of(base).rowid;
  return SQLITE_OK;
}

sqlite3_module make_entries_module() {
  sqlite3_module module{};
  module.iVersion = 0;
  module.xCreate = nullptr;  // eponymous only
  module.xConnect = entries_connect;
  module.xBestIndex = entries_best_index;
  module.xDisconnect = entries_disconnect;
  module.xDestroy = nullptr;
  module.xOpen = entries_open;
  module.xClose = entries_close;
  module.xFilter = entries_filter;
  module.xNext = entries_next;
  module.xEof = entries_eof;
  module.xColumn = entries_column;
  module.xRowid = entries_rowid;
  return module;
}

const sqlite3_module kEntriesModule = make_entries_module();

// ---------------------------------------------------------------- varnok_check

// The columns: the fields of check's JSON object, then the path.
constexpr int kCheckPath = static_cast<int>(report::kCheckFields.size());

struct CheckCursor {
  sqlite3_vtab_cursor base{};  // first, as SQLite casts to it
  report::CheckValues values;
  std::string path;
  bool at_end = true;
};

CheckCursor& check_cursor_of(sqlite3_vtab_cursor* base) {
  return *reinterpret_cast<CheckCursor*>(base);
}

int check_connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table, char** error) {
  std::string schema = "CREATE TABLE x(";
  for (const char* field : report::kCheckFields) schema.append(field).append(", ");
  schema += "path HIDDEN)";
  const int declared = sqlite3_declare_vtab(db, schema.c_str());
  if (declared != SQLITE_OK) {
    *error = sqlite_copy(sqlite3_errmsg(db));
    return declared;
  }
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  auto* made = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (made == nullptr) return SQLITE_NOMEM;
  std::memset(made, 0, sizeof *made);
  *table = made;
  return SQLITE_OK;
}

// idxNum 1 when the path is given (passed to xFilter), 0 when not (xFilter
// then says so); a path given but not usable makes this plan impossible.
int check_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  info->idxNum = 0;
  for (int index = 0; index < info->nConstraint; ++index) {
    const auto& constraint = info->aConstraint[index];
    if (constraint.iColumn != kCheckPath || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (!constraint.usable) return SQLITE_CONSTRAINT;
    info->aConstraintUsage[index].argvIndex = 1;
    info->aConstraintUsage[index].omit = 1;
    info->idxNum = 1;
    break;
  }
  info->estimatedCost = info->idxNum != 0 ? 1000.0 : 1e12;
  info->estimatedRows = 1;
  return SQLITE_OK;
}

int check_open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  auto* made = new (std::nothrow) CheckCursor;
  if (made == nullptr) return SQLITE_NOMEM;
  *cursor = &made->base;
  return SQLITE_OK;
}

int check_close(sqlite3_vtab_cursor* base) {
  delete &check_cursor_of(base);
  return SQLITE_OK;
}

int check_filter(sqlite3_vtab_cursor* base, int mask, const char*, int count,
                 sqlite3_value** values) {
  CheckCursor& cursor = check_cursor_of(base);
  sqlite3_vtab* table = base->pVtab;
  cursor.at_end = true;
  if (mask == 0 || count < 1 || sqlite3_value_type(values[0]) == SQLITE_NULL) {
    return fail(table, "varnok_check: no path given (varnok_check(path))");
  }
  std::string problem;
  if (!argument_text(values[0], "varnok_check", "the path", cursor.path, problem)) {
    return fail(table, problem);
  }
  if (cursor.path.empty()) return fail(table, "varnok_check: the path is empty");
  archive::Input input(platform::system_files());
  platform::FileHandle file = platform::kInvalidFile;
  archive::Failure failure;
  const bool examined =
      open_archive(input, cursor.path, file, failure) && archive::examine(input, failure);
  close_archive(input, file);
  if (!examined) return fail(table, failure_text(failure));
  if (const std::string not_archive = archive::not_an_archive(input.findings());
      !not_archive.empty()) {
    return fail(table, intake::shown(cursor.path) + ": " + not_archive);
  }
  cursor.values = report::check_values(cursor.path, input.findings());
  cursor.at_end = false;
  return SQLITE_OK;
}

int check_next(sqlite3_vtab_cursor* base) {
  check_cursor_of(base).at_end = true;
  return SQLITE_OK;
}

int check_eof(sqlite3_vtab_cursor* base) {
  return check_cursor_of(base).at_end ? 1 : 0;
}

int check_column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  CheckCursor& cursor = check_cursor_of(base);
  if (column == kCheckPath) {
    sqlite3_result_text64(context, cursor.path.data(), cursor.path.size(), kTransient, SQLITE_UTF8);
    return SQLITE_OK;
  }
  if (column < 0 || column > kCheckPath) {
    sqlite3_result_null(context);
    return SQLITE_OK;
  }
  using Kind = report::CheckValue::Kind;
  const report::CheckValue& value = cursor.values[static_cast<std::size_t>(column)];
  switch (value.kind) {
    case Kind::kAbsent:
    case Kind::kNull:
      sqlite3_result_null(context);
      break;
    case Kind::kBoolean:
    case Kind::kNumber:
      sqlite3_result_int64(context, static_cast<sqlite3_int64>(value.number));
      break;
    case Kind::kText: {
      // UTF-8 TEXT whatever the bytes (the name may be any).
      std::string text;
      report::TextFixes fixes;
      report::fix_text(value.text, true, report::Nul::kKeep, text, fixes);
      sqlite3_result_text64(context, text.data(), text.size(), kTransient, SQLITE_UTF8);
      break;
    }
    case Kind::kList:
      sqlite3_result_text64(context, value.text.data(), value.text.size(), kTransient, SQLITE_UTF8);
      break;
  }
  return SQLITE_OK;
}

int check_rowid(sqlite3_vtab_cursor*, sqlite3_int64* rowid) {
  *rowid = 1;
  return SQLITE_OK;
}

sqlite3_module make_check_module() {
  sqlite3_module module{};
  module.iVersion = 0;
  module.xCreate = nullptr;  // eponymous only
  module.xConnect = check_connect;
  module.xBestIndex = check_best_index;
  module.xDisconnect = entries_disconnect;
  module.xDestroy = nullptr;
  module.xOpen = check_open;
  module.xClose = check_close;
  module.xFilter = check_filter;
  module.xNext = check_next;
  module.xEof = check_eof;
  module.xColumn = check_column;
  module.xRowid = check_rowid;
  return module;
}

const sqlite3_module kCheckModule = make_check_module();

// ---------------------------------------------------------------- scalars

void result_error(sqlite3_context* context, const std::string& message) {
  sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
}

void varnok_date(sqlite3_context* context, int, sqlite3_value** values) {
  const int type = sqlite3_value_type(values[0]);
  if (type == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const sqlite3_int64 day = sqlite3_value_int64(values[0]);
  if (type != SQLITE_INTEGER || day < 0 || day > 65535) {
    std::string given;
    std::string ignored;  // a NUL byte is shown with the rest
    argument_text(values[0], "varnok_date", "the day", given, ignored);
    result_error(context, "varnok_date: '" + intake::shown(given) +
                              "' is not an archive day number (an integer from 0 to 65535)");
    return;
  }
  char date[10];
  calendar_text::write_iso_date(static_cast<std::uint16_t>(day), date);
  sqlite3_result_text(context, date, sizeof date, kTransient);
}

void varnok_day(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  std::string text;
  std::string nul;
  if (!argument_text(values[0], "varnok_day", "the date", text, nul)) {
    result_error(context, nul);
    return;
  }
  std::uint16_t day = 0;
  const calendar_text::DateProblem problem = calendar_text::read_csv_date(text, day);
  if (problem != calendar_text::DateProblem::kNone) {
    result_error(context,
                 "varnok_day: " + calendar_text::date_problem_text(problem, intake::shown(text)));
    return;
  }
  sqlite3_result_int64(context, day);
}

}  // namespace
}  // namespace varnok::sqlite

// The entry point that sqlite3_load_extension finds for mod_varnok.so.
extern "C" __attribute__((visibility("default"))) int sqlite3_modvarnok_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  using namespace varnok::sqlite;
  // The file readers: virtual tables only, each SQLITE_VTAB_DIRECTONLY (its
  // xConnect), never a scalar (see the top of this file).
  int result = sqlite3_create_module_v2(db, "varnok_entries", &kEntriesModule, nullptr, nullptr);
  if (result == SQLITE_OK) {
    result = sqlite3_create_module_v2(db, "varnok_check", &kCheckModule, nullptr, nullptr);
  }
  const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (result == SQLITE_OK) {
    result = sqlite3_create_function_v2(db, "varnok_date", 1, pure, nullptr, varnok_date, nullptr,
                                        nullptr, nullptr);
  }
  if (result == SQLITE_OK) {
    result = sqlite3_create_function_v2(db, "varnok_day", 1, pure, nullptr, varnok_day, nullptr,
                                        nullptr, nullptr);
  }
  if (result != SQLITE_OK && error != nullptr) *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
  return result;
}
