// A job: this same command in a process of its own, started with an
// argument vector (never through a shell), its standard streams on files
// the run made for it, in a process group of its own so that a terminal's
// Ctrl-C reaches only the run, which stops its jobs. The run keeps every
// running job in a table that a signal handler can read: StopJobsNow kills
// them all, and is safe to call there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// An anonymous file in memory (gone once closed), at descriptor 10 or
// above and closed on exec. Throws an output error.
int MakeMemoryFile(const char* name);

// The last line a job wrote on its standard error (a file it was given,
// read from its start), without the command's name: what failed, in its
// words.
std::string LastLineOf(int fd);

// A descriptor that closes when it goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { Reset(); }
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  int Get() const { return fd_; }
  void Reset();

 private:
  int fd_ = -1;
};

// The one argument a job is started with: it takes its settings and its
// stretches on its channel.
inline constexpr char JOB_WORKER_ARGUMENT[] = "--job-worker";

// Starts this program (/proc/self/exe) with `args` after its name; the
// job's standard input and output are /dev/null, its standard error
// `errors`, and `channel` becomes its descriptor 3. Throws an output error
// when the process cannot be made.
pid_t StartJob(const std::vector<std::string>& args, int errors, int channel);

// The same for `program`, a cadenzo command started from elsewhere (a
// plug-in in another program): its standard input and output are `input`
// and `output` (-1: /dev/null), and `extra`, when not -1, becomes its
// descriptor 4.
pid_t StartJobOf(const std::string& program, const std::vector<std::string>& args, int input, int output,
                 int errors, int channel, int extra = -1);

// Between a run and a job that filters one stretch after another, over a
// socket pair: the run asks for a stretch and hands over the files for it,
// the job answers once it is done.
struct StretchRequest {
  int32_t first;       // frames first .. first + frames - 1 are written
  int32_t frames;
  int32_t inputFirst;  // the frame the input file starts with; -1: the job seeks in INPUT
  // Where the stretch's frames go in the output file handed over, which the
  // jobs share; -1: the output is a file of the stretch's own, header first.
  int64_t outputOffset;
};
inline constexpr int STRETCH_FILES = 3;  // output, records, input (-1: none)
// False when the job has gone.
bool SendStretch(int channel, const StretchRequest& request, const int (&files)[STRETCH_FILES]);
// False when the run has closed the channel; the files received are the
// caller's to close.
bool ReceiveStretch(int channel, StretchRequest& request, int (&files)[STRETCH_FILES]);
// While it filters a stretch, the job says now and then how many of its
// frames are done; never waits for room on the channel (a report missed is
// made good by the next).
void SendStretchProgress(int channel, int32_t framesDone);
// The job's answer: empty for done, else the one line that says what failed.
void SendAnswer(int channel, const std::string& failure);
// What came from a job: a report of its frames done, its answer, or nothing
// (the job has gone without answering).
enum class JobMessage { PROGRESS, ANSWER, GONE };
JobMessage ReceiveJobMessage(int channel, int32_t& framesDone, std::string& failure);
// A socket pair for a job's channel: the run's end (closed on exec) and
// the job's.
void MakeChannel(int (&ends)[2]);

// Kills every job started and not yet forgotten; async-signal-safe.
void StopJobsNow();
// Takes a job that has ended out of the table.
void ForgetJob(pid_t pid);

// In a job, at its start: the job ends when `parent` does, even when the
// parent is killed; false when the parent has gone already.
bool EndWithParent(pid_t parent);
