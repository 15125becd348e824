#pragma once
// What the station set-up writes into the station folder: the modem's
// settings file, the console's port and call-sign lines, and the COMn link
// of a DSP board. Plain Qt Core, so every case can be tried on disk.
#include <QString>
#include <optional>

namespace station {

enum class Modem { Board, SoundCard, Demo };
enum class Keying { None, Vox, Rts, Dtr, Cat };

struct Settings {
  QString call;
  Modem modem = Modem::SoundCard;
  QString boardPort;          // the DSP board's serial device
  QString input = "default";  // sound devices by description, or "default"
  QString output = "default";
  QString monitor;  // empty: none
  Keying keying = Keying::None;
  QString keyingPort;  // RTS, DTR or CAT
  int rigModel = 0;    // Hamlib's number
  int rigSpeed = 0;    // 0: the rig's default
  int pttLeadMs = 0;
  int pttTailMs = 0;
  double rxPpm = 0;
  double txPpm = 0;
};

// The settings file's name in the station folder.
inline constexpr char kSettingsFile[] = "softmodem.conf";

// Upper case as the consoles show a call, letters a-z only.
QString UpperCall(const QString& call);
// Empty when `call` (already upper case) is a plausible call sign that fits
// the consoles' call-sign block; otherwise why not.
QString CallProblem(const QString& call);

// softmodem's --ptt argument for the keying chosen.
QString PttText(const Settings& s);
// The settings file's text: commented, one NAME = VALUE per line.
QString SettingsText(const Settings& s);
// What a settings file holds, as far as the set-up shows it; lines it does
// not know are left for the modem to judge. nullopt when there is no file.
std::optional<Settings> ReadSettings(const QString& path);
// The modem named by a settings file, nullopt when there is none; a file
// without a modem line is a sound card's.
std::optional<Modem> ReadModem(const QString& path);

// The console's station file ("ZARN.ini" or "kelpad.ini") for its name.
QString ConsoleFileName(const QString& console);
// Port number (1-4) and call sign of a console's station file; port 2 and
// an empty call where the file lacks them.
struct ConsoleLines {
  int port = 2;
  QString call;
};
ConsoleLines ReadConsoleLines(const QString& path);
// Replaces the first two lines (port and call sign) and keeps every other
// byte, the line ends included. Writes a new file when there is none.
bool WriteConsoleLines(const QString& path, int port, const QString& call, QString* error);

// Makes COM<port> in `station` a link to `device`, replacing only a link.
bool LinkBoardPort(const QString& station, int port, const QString& device, QString* error);

// Writes everything the set-up saves, in an order that leaves a usable
// station at every step.
bool SaveStation(const QString& station, const QString& console, const Settings& s, QString* error);

}  // namespace station
