// The patterns, on PCRE2's 8-bit library.
#include "pattern/pattern.hpp"

#include <new>

#if VARNOK_HAVE_PCRE2
// PCRE2 needs the code unit width defined before its header is included; 8 maps the generic
// pcre2_* names used below to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

namespace varnok::pattern {

#if VARNOK_HAVE_PCRE2

namespace {

// The JIT's stack: PCRE2's own 32 KiB first, growing up to 8 MiB for the
// patterns that recurse deep into a long text.
constexpr PCRE2_SIZE kJitStackStart = PCRE2_SIZE{32} * 1024;
// Each Matcher of a JIT-compiled pattern asks for one stack of these sizes: 32768 bytes at the
// start, at most 8388608.
constexpr PCRE2_SIZE kJitStackMost = PCRE2_SIZE{8} * 1024 * 1024;

// A negative length from PCRE2 means it has no message for the code (or the 256-byte buffer was
// too small), so the text falls back to "error " and the number.
std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

bool available() {
  return true;
}

std::shared_ptr<const Pattern> Pattern::compile(std::string_view text, const Options& options,
                                                std::string& problem) {
  // No option bits other than these are set, so everything else follows PCRE2's compile defaults.
  std::uint32_t flags = 0;
  if (options.utf) flags |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP;
  if (options.ignore_case) flags |= PCRE2_CASELESS;
  int code = 0;
  PCRE2_SIZE offset = 0;
  // The length is passed, so the pattern need not end in NUL and may hold NUL bytes; on failure
  // `offset` gets the position in the pattern where the error was found.
  pcre2_code* const compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                             flags, &code, &offset, nullptr);
  if (compiled == nullptr) {
    problem = error_text(code) + " at offset " + std::to_string(offset);
    return nullptr;
  }
  // Pattern's constructor is private, so make_shared cannot reach it; from here the shared_ptr
  // owns the object, and ~Pattern frees the compiled code.
  std::shared_ptr<Pattern> pattern(new Pattern);
  pattern->code_ = compiled;
  // Without a JIT for this machine the interpreter matches instead.
  pattern->jit_ = pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0;
  return pattern;
}

Pattern::~Pattern() {
  pcre2_code_free(static_cast<pcre2_code*>(code_));
}

Matcher::Matcher(const Pattern& pattern) : pattern_(pattern) {
  const auto* code = static_cast<const pcre2_code*>(pattern.code_);
  // The match data is sized from the pattern's own groups and made once, so matches() allocates
  // nothing per call.
  match_data_ = pcre2_match_data_create_from_pattern(code, nullptr);
  context_ = pcre2_match_context_create(nullptr);
  // Either allocation may fail alone; the free functions take null, and no destructor runs after a
  // constructor throws, so both are freed here.
  if (match_data_ == nullptr || context_ == nullptr) {
    pcre2_match_data_free(static_cast<pcre2_match_data*>(match_data_));
    pcre2_match_context_free(static_cast<pcre2_match_context*>(context_));
    throw std::bad_alloc();
  }
  if (pattern.jit_) {
    stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMost, nullptr);
    // Without a stack of its own the JIT keeps to its 32 KiB.
    if (stack_ != nullptr) {
      // Every JIT match that passes this context then uses this stack.
      pcre2_jit_stack_assign(static_cast<pcre2_match_context*>(context_), nullptr,
                             static_cast<pcre2_jit_stack*>(stack_));
    }
  }
}

Matcher::~Matcher() {
  pcre2_jit_stack_free(static_cast<pcre2_jit_stack*>(stack_));
  pcre2_match_context_free(static_cast<pcre2_match_context*>(context_));
  pcre2_match_data_free(static_cast<pcre2_match_data*>(match_data_));
}

Matcher::Outcome Matcher::matches(std::string_view text) {
  const auto* code = static_cast<const pcre2_code*>(pattern_.code_);
  auto* const data = static_cast<pcre2_match_data*>(match_data_);
  auto* const context = static_cast<pcre2_match_context*>(context_);
  // Start offset 0 and no match options: the whole text is searched from its first byte.
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  // The JIT's own entry skips the checks that pcre2_match makes on every call.
  const int result = pattern_.jit_
                         ? pcre2_jit_match(code, subject, text.size(), 0, 0, data, context)
                         : pcre2_match(code, subject, text.size(), 0, 0, data, context);
  // Any non-negative result counts as a match; the captured offsets are never read.
  if (result >= 0) return Outcome::kMatch;
  if (result == PCRE2_ERROR_NOMATCH) return Outcome::kNoMatch;
  // last_error_ is never cleared, so problem() keeps the latest failure's text after later calls
  // succeed.
  last_error_ = result;
  return Outcome::kGaveUp;
}

std::string Matcher::problem() const {
  // PCRE2's failure codes are negative, so 0 means no failure yet.
  return last_error_ == 0 ? std::string() : error_text(last_error_);
}

#else  // no PCRE2: every pattern is refused

bool available() {
  return false;
}

std::shared_ptr<const Pattern> Pattern::compile(std::string_view, const Options&,
                                                std::string& problem) {
  problem = "regular expressions are not available in this build";
  return nullptr;
}

Pattern::~Pattern() = default;

Matcher::Matcher(const Pattern& pattern) : pattern_(pattern) {}

Matcher::~Matcher() = default;

Matcher::Outcome Matcher::matches(std::string_view) {
  // Every text gives kGaveUp, and problem() repeats the refusal that compile gives.
  return Outcome::kGaveUp;
}

std::string Matcher::problem() const {
  return "regular expressions are not available in this build";
}

#endif

}  // namespace varnok::pattern
