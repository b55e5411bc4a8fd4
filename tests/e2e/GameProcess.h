// Test-side control of a shipped program: started in its own process group from a chosen working directory
// with its output in files, waited for with a time limit, and its window photographed with ImageMagick's
// import, or from the PNG files test programs write. Colours are read as averages over small patches so that filtering and art changes matter little.
// A started program never outlives its test: the Process ends its group when it goes out of scope, and
// the kernel kills the program if the test process itself dies first.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

struct Process {
  pid_t pid = -1;        // also the id of its process group
  std::string out, err;  // files holding its standard output and error
  // How it was started, so that it can be started again.
  std::string program, workingDirectory;
  std::vector<std::string> args, environment;
  bool ownEnvironment = false;

  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // ends whatever is left of the group (SIGTERM, then SIGKILL after a short deadline)
};

// Starts `program` with `args` in `workingDirectory`, in a process group of its own, with the test's
// environment or, when given, exactly the NAME=VALUE entries of `environment`.
Process start(const std::string& program, const std::string& workingDirectory,
              const std::vector<std::string>& args = {}, const std::vector<std::string>* environment = nullptr);
// The test's own environment without the variables named in `unset`, with the NAME=VALUE entries of `set`
// in place of those of the same names.
std::vector<std::string> environmentWith(const std::vector<std::string>& set, const std::vector<std::string>& unset = {});
// Ends the process group: SIGTERM, then SIGKILL when it is still there after graceMs; reaps the leader.
void stop(Process& p, int graceMs);
// The wait status once the process ends within timeoutMs; kills its group and returns -1 otherwise.
// Either way the rest of its group is ended too.
int finish(Process& p, int timeoutMs);
// True while the process runs.
bool running(const Process& p);
// The top-level window of the process titled `title` (matched whole), waiting up to timeoutMs; 0 if none.
// Asking by process keeps other programs' windows of the same title out of the test.
unsigned long windowOf(const Process& p, const std::string& title, int timeoutMs);
// windowOf for a program just started: when the program could not reach the X server at all (SDL says
// "cannot start SDL video"; the virtual X server now and then drops a connection in its set-up right
// after another program's windows went away), it is ended and started again, at most twice, with a line on
// standard error. Any other failure to show the window is returned as 0 at once.
unsigned long windowOfStarted(Process& p, const std::string& title, int timeoutMs);
// Waits until no window titled `title` (matched whole) is left on the X server, up to timeoutMs: a program
// that just ended can leave its window there a moment, and a new window mapped over it shows its pixels until
// it draws. False when one is still there.
bool noWindowTitled(const std::string& title, int timeoutMs);
// The whole file, which is then removed.
std::string slurp(const std::string& path);
void pause(int ms);

struct Colour {
  float r = 0, g = 0, b = 0;
};
float distance(const Colour& a, const Colour& b);  // largest channel difference
Colour mix(const Colour& under, const Colour& over, float alpha);

// A photograph of one window, RGB, top row first.
struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool valid() const { return width > 0 && !rgb.empty(); }
  // Average over the (2r+1) x (2r+1) pixels around (x, y), y counted from the top; clipped to the shot.
  Colour average(int x, int y, int r) const;
};
Shot photograph(unsigned long window);
// A frame a program wrote as an 8-bit PNG, read as a photograph; invalid when unreadable.
Shot readShot(const std::string& path);

// A picture of the data folder as RGBA, bottom row first, as the game's textures hold it.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  bool valid() const { return width > 0; }
  // Premultiplied colour and coverage averaged over the texture rectangle (u0, v0)..(u1, v1).
  void average(float u0, float v0, float u1, float v1, Colour* premultiplied, float* alpha) const;
};
Picture loadPicture(const std::string& path);

}  // namespace e2e
