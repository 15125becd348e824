#include "text_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>
#include <utility>

namespace modem {

namespace {
constexpr char kEndOfFile = 0x1A;
constexpr std::size_t kMaxToken = 64;

bool IsBlank(unsigned char c) { return c <= 0x20 || c == 0x7F; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional point and fraction, optional exponent.
bool IsDecimal(std::string_view s, bool wholeOnly) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (wholeOnly) return digits > 0 && i == s.size();
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

std::string_view WithoutPlus(std::string_view s) {
  return (!s.empty() && s[0] == '+') ? s.substr(1) : s;
}
}  // namespace

std::optional<TextFile> TextFile::Open(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  // istream::read turns a read error (a folder under the file's name, a
  // failing disk) into badbit; it must not leave here as an exception.
  for (char chunk[4096]; in && (in.read(chunk, sizeof chunk), in.gcount() > 0);)
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  if (!in.is_open() || in.bad()) {
    if (error) *error = kFileNotFound;
    return std::nullopt;
  }
  return TextFile(std::move(bytes));
}

bool TextFile::Eof() const { return pos_ >= bytes_.size() || bytes_[pos_] == kEndOfFile; }

std::string_view TextFile::NextToken() {
  while (!Eof() && IsBlank(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
  const std::size_t start = pos_;
  while (!Eof() && !IsBlank(static_cast<unsigned char>(bytes_[pos_])) && pos_ - start < kMaxToken) ++pos_;
  return std::string_view(bytes_).substr(start, pos_ - start);
}

std::optional<double> TextFile::ReadNumber() {
  const std::string_view token = NextToken();
  if (token.empty()) return 0.0;
  if (!IsDecimal(token, false)) return std::nullopt;
  const std::string_view s = WithoutPlus(token);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Out of range still counts as a number; the file's contents are not checked.
  // With at most 64 characters only the exponent can leave the range, so its
  // sign tells an infinity from a value too small for any float.
  if (ec == std::errc::result_out_of_range) {
    const std::size_t e = s.find_first_of("eE");
    const double magnitude = (e != std::string_view::npos && s[e + 1] == '-') ? 0.0 : HUGE_VAL;
    return (s[0] == '-') ? -magnitude : magnitude;
  }
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<long> TextFile::ReadInteger() {
  const std::string_view token = NextToken();
  if (token.empty()) return 0L;
  if (!IsDecimal(token, true)) return std::nullopt;
  const std::string_view s = WithoutPlus(token);
  long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string TextFile::ReadLine() {
  const std::size_t start = pos_;
  while (!Eof() && bytes_[pos_] != '\r') ++pos_;
  std::string line = bytes_.substr(start, pos_ - start);
  if (!Eof()) {
    ++pos_;  // the carriage return
    if (!Eof() && bytes_[pos_] == '\n') ++pos_;
  }
  return line;
}

char TextFile::ReadChar() {
  if (Eof()) return 0;
  // A line end is reported but left for SkipLine/ReadLine to take.
  if (bytes_[pos_] == '\r') return '\r';
  return bytes_[pos_++];
}

}  // namespace modem
