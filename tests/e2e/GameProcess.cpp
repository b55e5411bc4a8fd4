// Processes, photographs and pictures for the end-to-end tests (see GameProcess.h).
#include "tests/e2e/GameProcess.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "image/Image.h"
#include "tests/platform/XWindows.h"

// The test's environment, which start hands on when no environment is given and which
// environmentWith copies.
extern char** environ;

namespace e2e {

Process::Process(Process&& other) noexcept
    : pid(other.pid),
      out(std::move(other.out)),
      err(std::move(other.err)),
      program(std::move(other.program)),
      workingDirectory(std::move(other.workingDirectory)),
      args(std::move(other.args)),
      environment(std::move(other.environment)),
      ownEnvironment(other.ownEnvironment) {
  // The moved-from Process no longer owns the group, so its destructor's stop returns at once.
  other.pid = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Any process this one still owns is ended, with a 2-second grace, before it takes over the
    // other's.
    stop(*this, 2000);
    pid = other.pid;
    out = std::move(other.out);
    err = std::move(other.err);
    program = std::move(other.program);
    workingDirectory = std::move(other.workingDirectory);
    args = std::move(other.args);
    environment = std::move(other.environment);
    ownEnvironment = other.ownEnvironment;
    other.pid = -1;
  }
  return *this;
}

Process::~Process() { stop(*this, 2000); }

Process start(const std::string& program, const std::string& workingDirectory, const std::vector<std::string>& args,
              const std::vector<std::string>* environment) {
  // Counts starts within this test process, so each one gets its own pair of output files.
  static int count = 0;
  Process p;
  std::string base = "/tmp/ef-e2e-" + std::to_string(getpid()) + "-" + std::to_string(count++);
  p.out = base + ".out";
  p.err = base + ".err";
  p.program = program;
  p.workingDirectory = workingDirectory;
  p.args = args;
  p.ownEnvironment = environment != nullptr;
  if (environment != nullptr) p.environment = *environment;
  // argv and envp point into strings that outlive fork and exec, so the child allocates nothing.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (environment != nullptr) {
    for (const std::string& e : *environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  char** const env = environment != nullptr ? envp.data() : environ;
  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  const int outFd = open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int errFd = open(p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The parent's pid is read before fork so the child can tell whether its parent died before
  // prctl took effect.
  const pid_t parent = getpid();
  // When either file cannot be opened, no child is started and pid stays -1, which stop, finish
  // and running treat as nothing to do.
  if (outFd >= 0 && errFd >= 0) {
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      // The kernel ends the program if the test dies before it could (a crash, a kill on timeout).
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // A parent that died before prctl will never send the death signal, so the child leaves
      // instead of running unwatched.
      if (getppid() != parent) _exit(127);
      // Exit code 127 marks a failed redirection, chdir or exec; the parent sees it only through
      // the status finish returns.
      if (dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0 || chdir(workingDirectory.c_str()) != 0) _exit(127);
      execve(program.c_str(), argv.data(), env);
      _exit(127);
    }
    if (pid > 0) {
      setpgid(pid, pid);  // also here, so that the group exists before start returns
      p.pid = pid;
    }
  }
  // The parent closes its copies; the child holds its own as standard output and error.
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  return p;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& set, const std::vector<std::string>& unset) {
  // Matches only NAME=... for exactly that name, so "PATH" matches neither "PATHX=1" nor an entry
  // "PATH" without '='.
  auto named = [](const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool drop = false;
    for (const std::string& name : unset) drop = drop || named(entry, name);
    // Variables in set are dropped from the copy and appended at the end, so each appears once,
    // with its new value. A set entry without '=' uses its whole text as the name.
    for (const std::string& s : set) drop = drop || named(entry, s.substr(0, s.find('=')));
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

void stop(Process& p, int graceMs) {
  if (p.pid <= 0) return;
  // The negative pid signals the whole group. The second call reaches the leader directly, even if
  // it is no longer in that group.
  kill(-p.pid, SIGTERM);
  kill(p.pid, SIGTERM);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  int status = 0;
  bool reaped = false;
  while (!reaped && std::chrono::steady_clock::now() < end) {
    const pid_t r = waitpid(p.pid, &status, WNOHANG);
    // A failing waitpid means the child is not ours to wait for any more, and this ends the loop
    // just as reaping does.
    reaped = r == p.pid || r < 0;
    // This is e2e::pause, a 10 ms sleep, not the POSIX pause of unistd.h.
    if (!reaped) pause(10);
  }
  // Runs even after the leader was reaped, so members of the group that ignored SIGTERM go too.
  kill(-p.pid, SIGKILL);  // whatever else the program started goes with it
  if (!reaped) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, &status, 0);
  }
  p.pid = -1;
}

int finish(Process& p, int timeoutMs) {
  // Returns -1 when nothing was started or the process has already ended, the same value a timeout
  // gives.
  if (p.pid <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    // status is the raw waitpid status, to be read with WIFEXITED and WEXITSTATUS.
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
      kill(-p.pid, SIGKILL);  // the leader is gone; nothing of its group may stay behind
      p.pid = -1;
      return status;
    }
    pause(10);
  }
  // With no grace the wait loop in stop does not run, so SIGKILL goes out at once, followed by a
  // blocking reap.
  stop(p, 0);
  return -1;
}

bool running(const Process& p) {
  if (p.pid <= 0) return false;
  // Looks without reaping, so that the pid and its group stay ours until stop or finish.
  siginfo_t info = {};
  // With WNOHANG, waitid returns 0 and leaves si_pid 0 while the child has not ended; info is
  // zeroed so that test holds. A pid that is not our child makes waitid fail, giving false.
  return waitid(P_PID, id_t(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// True when the program's standard error says SDL could not reach the X server.
static bool cannotReachX(const Process& p) {
  std::ifstream in(p.err);
  std::stringstream s;
  s << in.rdbuf();
  // windowOfStarted decides whether to start the program again on this same text.
  return s.str().find("cannot start SDL video") != std::string::npos;
}

unsigned long windowOf(const Process& p, const std::string& title, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The title is read as a regular expression anchored at both ends, so a '.' in it matches any
  // character.
  const std::string command =
      "xdotool search --onlyvisible --pid " + std::to_string(p.pid) + " --name '^" + title + "$' 2>/dev/null";
  do {
    unsigned long window = 0;
    if (FILE* out = popen(command.c_str(), "r")) {
      // Only the first window id printed is used; no output leaves window 0.
      if (std::fscanf(out, "%lu", &window) != 1) window = 0;
      pclose(out);
    }
    if (window != 0) return window;
    // Gives up at once when SDL reported no X connection, so windowOfStarted can start again
    // without waiting out the timeout.
    if (cannotReachX(p)) return 0;
    pause(50);
  } while (std::chrono::steady_clock::now() < end && running(p));
  return 0;
}

unsigned long windowOfStarted(Process& p, const std::string& title, int timeoutMs) {
  for (int attempt = 0;; ++attempt) {
    const unsigned long window = windowOf(p, title, timeoutMs);
    // Attempts 0 to 2 allow at most three runs. A found window, or a failure with any other cause,
    // is returned at once.
    if (window != 0 || attempt == 2 || !cannotReachX(p)) return window;
    std::fprintf(stderr, "e2e: %s could not reach the X server; starting it again\n", p.program.c_str());
    stop(p, 2000);
    std::remove(p.out.c_str());
    std::remove(p.err.c_str());
    const std::vector<std::string> environment = p.environment;
    // The move assignment's stop finds pid -1, left by the stop above, and does nothing.
    p = start(p.program, p.workingDirectory, p.args, p.ownEnvironment ? &environment : nullptr);
  }
}

bool noWindowTitled(const std::string& title, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (xtest::findWindow(title, 0) != 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pause(50);
  }
  return true;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  // The file is removed after reading, so a second slurp of the same path gives an empty string.
  std::remove(path.c_str());
  return s.str();
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

float distance(const Colour& a, const Colour& b) {
  return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

// Linear blend: alpha 0 gives under, 1 gives over; red 0 under 200 at 0.25 gives 50.
Colour mix(const Colour& under, const Colour& over, float alpha) {
  return Colour{under.r + (over.r - under.r) * alpha, under.g + (over.g - under.g) * alpha,
                under.b + (over.b - under.b) * alpha};
}

Colour Shot::average(int x, int y, int r) const {
  Colour sum;
  int n = 0;
  for (int j = y - r; j <= y + r; ++j)
    for (int i = x - r; i <= x + r; ++i) {
      // Pixels outside the shot are skipped and the average covers the rest: r = 1 at (0, 0)
      // averages 4 pixels. With none inside, the result is black.
      if (i < 0 || j < 0 || i >= width || j >= height) continue;
      const unsigned char* p = &rgb[(static_cast<size_t>(j) * width + i) * 3];
      sum.r += p[0];
      sum.g += p[1];
      sum.b += p[2];
      ++n;
    }
  if (n > 0) sum = Colour{sum.r / n, sum.g / n, sum.b / n};
  return sum;
}

Shot photograph(unsigned long window) {
  Shot shot;
  int w = 0, h = 0;
  if (!xtest::windowSize(window, &w, &h)) return shot;
  std::string file = "/tmp/ef-e2e-shot-" + std::to_string(getpid()) + ".rgb";
  // ImageMagick writes raw 8-bit RGB to a file named by the test's pid, so photographs taken at
  // once from one process share that file.
  std::string command = "import -window " + std::to_string(window) + " -depth 8 rgb:" + file + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return shot;
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(file.c_str());
  // A size that does not match the window's, for instance after a resize between the two calls,
  // gives an invalid Shot.
  if (bytes.size() != static_cast<size_t>(w) * h * 3) return shot;
  shot.width = w;
  shot.height = h;
  shot.rgb = std::move(bytes);
  return shot;
}

Shot readShot(const std::string& path) {
  Shot shot;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return shot;
  // libpng converts the file to 8-bit RGB, three bytes a pixel. Stride 0 packs the rows top row
  // first, as photograph does.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!ok) return shot;
  shot.width = static_cast<int>(image.width);
  shot.height = static_cast<int>(image.height);
  shot.rgb = std::move(rgb);
  return shot;
}

void Picture::average(float u0, float v0, float u1, float v1, Colour* premultiplied, float* alpha) const {
  // Floor of the start and ceil of the end, minus one, cover every pixel the rectangle touches;
  // width 64 with u from 0.25 to 0.5 gives columns 16 to 31. The clamps keep at least one pixel.
  int x0 = std::clamp(static_cast<int>(std::floor(u0 * width)), 0, width - 1);
  int x1 = std::clamp(static_cast<int>(std::ceil(u1 * width)) - 1, x0, width - 1);
  int y0 = std::clamp(static_cast<int>(std::floor(v0 * height)), 0, height - 1);
  int y1 = std::clamp(static_cast<int>(std::ceil(v1 * height)) - 1, y0, height - 1);
  Colour sum;
  float a = 0;
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Each colour is weighted by its coverage, so fully transparent areas add black and alpha 0.
      const float k = p[3] / 255.0f;
      sum.r += p[0] * k;
      sum.g += p[1] * k;
      sum.b += p[2] * k;
      a += k;
      ++n;
    }
  *premultiplied = Colour{sum.r / n, sum.g / n, sum.b / n};
  *alpha = a / n;
}

Picture loadPicture(const std::string& path) {
  Picture picture;
  unsigned short w = 0, h = 0;
  unsigned channels = 0;
  unsigned char* pixels = Image::loadPNG(path.c_str(), &w, &h, channels);
  if (pixels == nullptr) return picture;
  // Other channel counts leave the Picture invalid, though the pixels are still freed.
  if (channels == 3 || channels == 4) {
    picture.width = w;
    picture.height = h;
    picture.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      for (unsigned c = 0; c < 3; ++c) picture.rgba[i * 4 + c] = pixels[i * channels + c];
      // Three-channel images get full coverage, 255.
      picture.rgba[i * 4 + 3] = channels == 4 ? pixels[i * 4 + 3] : 255;
    }
  }
  delete[] pixels;
  return picture;
}

}  // namespace e2e
