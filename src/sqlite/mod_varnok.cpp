// The SQLite extension mod_varnok: news archives queried in place.
//
//   .load mod_varnok                        (the sqlite3 shell; or
//                                            sqlite3_load_extension)
//   SELECT date, text FROM varnok_entries('news.qrn') WHERE date >= '2008-01-01';
//   SELECT json_extract(varnok_check('news.qrn'), '$.sound');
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
// varnok_check(path) gives the JSON object of varnok check --json for the
// archive (report::check_json), varnok_date(day) the ISO date of a day
// number, varnok_day(date) the day number of a date (yyyy-mm-dd or
// mm-dd-yyyy). A NULL argument to the scalars gives NULL.
//
// A missing file, a failed read or a bad argument is an SQLite error that
// names it. The functions that read files (varnok_entries, varnok_check)
// are SQLITE_DIRECTONLY: a view or a trigger of a database cannot call them,
// only the statements the application itself runs.
#include <sqlite3ext.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive.hpp"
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

  void close() {
    entries.reset();
    reader.reset();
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
    const std::string message = cursor.failure.file + ": " + cursor.failure.reason;
    cursor.close();
    return fail(table, message);
  }
  if (const std::string not_archive = archive::not_an_archive(cursor.input->findings());
      !not_archive.empty()) {
    const std::string message = cursor.input->name() + ": " + not_archive;
    cursor.close();
    return fail(table, message);
  }
  if (cursor.strict && !cursor.input->sound()) {
    const std::string message = cursor.input->name() + ": damaged: " +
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
  cursor.path = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  if (cursor.path.empty()) return fail(table, "varnok_entries: the path is empty");
  cursor.encoding_name = std::string(report::default_encoding_name());
  if (arguments[1] != nullptr && sqlite3_value_type(arguments[1]) != SQLITE_NULL) {
    cursor.encoding_name = reinterpret_cast<const char*>(sqlite3_value_text(arguments[1]));
  }
  const std::optional<report::Encoding> encoding = report::encoding_named(cursor.encoding_name);
  if (!encoding) {
    return fail(table, "varnok_entries: unknown encoding '" + cursor.encoding_name +
                           "' (cp437, cp1252, latin1, raw or utf8)");
  }
  cursor.encoding = *encoding;
  std::string problem;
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
  if (!cursor.input->open(cursor.path, cursor.path, cursor.failure)) {
    const std::string message = cursor.failure.file + ": " + cursor.failure.reason;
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
      report::write_iso_date(cursor.header.day_number, date);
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

// ---------------------------------------------------------------- scalars

void result_error(sqlite3_context* context, const std::string& message) {
  sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
}

void varnok_check(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const std::string path = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  if (path.empty()) {
    result_error(context, "varnok_check: the path is empty");
    return;
  }
  archive::Input input(platform::system_files());
  archive::Failure failure;
  if (!input.open(path, path, failure) || !archive::examine(input, failure)) {
    result_error(context, failure.file + ": " + failure.reason);
    return;
  }
  if (const std::string not_archive = archive::not_an_archive(input.findings());
      !not_archive.empty()) {
    result_error(context, path + ": " + not_archive);
    return;
  }
  const std::string json = report::check_json(path, input.findings());
  sqlite3_result_text64(context, json.data(), json.size(), kTransient, SQLITE_UTF8);
}

void varnok_date(sqlite3_context* context, int, sqlite3_value** values) {
  const int type = sqlite3_value_type(values[0]);
  if (type == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const sqlite3_int64 day = sqlite3_value_int64(values[0]);
  if (type != SQLITE_INTEGER || day < 0 || day > 65535) {
    result_error(context, std::string("varnok_date: '") +
                              reinterpret_cast<const char*>(sqlite3_value_text(values[0])) +
                              "' is not an archive day number (an integer from 0 to 65535)");
    return;
  }
  char date[10];
  report::write_iso_date(static_cast<std::uint16_t>(day), date);
  sqlite3_result_text(context, date, sizeof date, kTransient);
}

void varnok_day(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const std::string text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  std::uint16_t day = 0;
  const intake::DateProblem problem = intake::read_csv_date(text, day);
  if (problem != intake::DateProblem::kNone) {
    result_error(context, "varnok_day: " + intake::date_problem_text(problem, text));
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
  int result = sqlite3_create_module_v2(db, "varnok_entries", &kEntriesModule, nullptr, nullptr);
  const int reads_files = SQLITE_UTF8 | SQLITE_DIRECTONLY;
  const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (result == SQLITE_OK) {
    result = sqlite3_create_function_v2(db, "varnok_check", 1, reads_files, nullptr, varnok_check,
                                        nullptr, nullptr, nullptr);
  }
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
