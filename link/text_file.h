#pragma once
// Reader for the console's small text files (configuration and coefficients).
// A line ends at a carriage return, which takes a line feed right after it
// along; a line feed alone is an ordinary character. 0x1A ends the file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace modem {

inline constexpr const char* kFileNotFound = "Datei nicht gefunden";
inline constexpr const char* kBadNumber = "Ungültige numerische Eingabe";

class TextFile {
 public:
  TextFile() = default;
  explicit TextFile(std::string bytes) : bytes_(std::move(bytes)) {}

  // Reads the whole file; on failure error() holds the text to show.
  static std::optional<TextFile> Open(const std::filesystem::path& path, std::string* error);

  bool Eof() const;

  // Skips blanks, control characters and line ends, then takes the run up to
  // the next blank or control character (at most 64 characters). The file
  // ending first gives 0. A run that is not a number gives nullopt.
  std::optional<double> ReadNumber();
  std::optional<long> ReadInteger();

  // The rest of the current line, through its line end.
  std::string ReadLine();
  void SkipLine() { ReadLine(); }
  // The next character as it stands (a line end reads as 0x0D); 0 at the end.
  char ReadChar();

 private:
  std::string_view NextToken();

  std::string bytes_;
  std::size_t pos_ = 0;
};

}  // namespace modem
