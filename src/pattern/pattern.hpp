// Regular expressions over texts, with Perl's syntax, through PCRE2 (its
// 8-bit library, compiled to machine code by its JIT where the system has
// it). A Pattern is compiled once and read by any number of threads; each
// thread matches through a Matcher of its own, whose memory is taken once,
// so that matching a text allocates nothing.
//
//   std::string problem;
//   const auto pattern = pattern::Pattern::compile("caf[eé]", {}, problem);
//   if (!pattern) ...;  // problem: "missing closing parenthesis at offset 4"
//   pattern::Matcher matcher(*pattern);
//   matcher.matches("Le café");  // Outcome::kMatch
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace varnok::pattern {

struct Options {
  // Letters match in either case (in UTF-8: every case pair Unicode has).
  bool ignore_case = false;
  // The texts are UTF-8: the pattern's characters, `.`, classes and case are
  // Unicode's, and \w, \d, \s and \b know every script's letters and digits
  // (as GNU grep -P has it since 3.10). A byte sequence of a text that is
  // not UTF-8 is no error: no character of the pattern matches it, and the
  // rest of the text is matched as usual (PCRE2_MATCH_INVALID_UTF).
  // False: each byte is a character (for texts of raw bytes), ASCII's
  // classes and case.
  bool utf = true;
};

// Whether this build can match at all: false in the Windows builds, which
// have no PCRE2 (compile then refuses every pattern).
bool available();

class Pattern {
 public:
  // The pattern `text` compiled with `options`; null and `problem` in
  // PCRE2's words with the offset where it was found
  // ("missing closing parenthesis at offset 4"). In a build without PCRE2:
  // null and "regular expressions are not available in this build".
  // Edge choice: the empty pattern is taken and matches every text.
  static std::shared_ptr<const Pattern> compile(std::string_view text, const Options& options,
                                                std::string& problem);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

 private:
  friend class Matcher;
  Pattern() = default;
  void* code_ = nullptr;  // the compiled pattern (pcre2_code_8)
  bool jit_ = false;      // compiled to machine code
};

class Matcher {
 public:
  enum class Outcome { kMatch, kNoMatch, kGaveUp };

  // Takes its match data (and, for the JIT, a stack that may grow to
  // 8 MiB) once. Throws std::bad_alloc when memory is short.
  explicit Matcher(const Pattern& pattern);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // Whether the pattern matches somewhere in `text` (NUL bytes included).
  // kGaveUp: PCRE2 stopped before it knew (its limits on backtracking or
  // the JIT's stack, on a pattern that backtracks without end); problem()
  // then says why.
  Outcome matches(std::string_view text);
  std::string problem() const;

 private:
  const Pattern& pattern_;
  void* match_data_ = nullptr;
  void* context_ = nullptr;
  void* stack_ = nullptr;
  int last_error_ = 0;
};

}  // namespace varnok::pattern
