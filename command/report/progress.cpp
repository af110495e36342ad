/*
 * Draws one terminal line over itself while a run goes on, and clears it at the end. Update limits
 * how often it draws and leaves the wording to FormatProgress; the speed is the average since the
 * ProgressLine was made.
 */
#include "command/report/progress.h"

#include <cmath>

std::string FormatProgress(int64_t framesDone, std::optional<int64_t> total, double seconds) {
  std::string line = "frame " + std::to_string(framesDone);
  if (total) line += " of " + std::to_string(*total);
  const double fps = seconds > 0 ? framesDone / seconds : 0;
  char text[64];
  std::snprintf(text, sizeof text, ", %.0f fps", fps);
  line += text;
  // No time left is given without a speed, which also avoids a division by 0, or when more frames
  // are done than the total promised. 600 of 2400 after 5 seconds is 120 fps, so 1800 / 120 = 15
  // reads "0:15 left"; minutes run on past 59.
  if (total && fps > 0 && *total >= framesDone) {
    const int64_t left = std::llround((*total - framesDone) / fps);
    std::snprintf(text, sizeof text, ", %lld:%02lld left", static_cast<long long>(left / 60),
                  static_cast<long long>(left % 60));
    line += text;
  }
  return line;
}

ProgressLine::ProgressLine(std::FILE* out, bool shown, std::optional<int64_t> total)
    : out_(out), shown_(shown), total_(total) {}

void ProgressLine::Update(int64_t framesDone) {
  if (!shown_) return;
  const Clock::time_point now = Clock::now();
  // drawn_ lets the first call through at once, as lastDrawn_ means nothing before it.
  if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(250)) return;
  lastDrawn_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Back to the start of the line, the text, and the rest of the line cleared.
  std::fprintf(out_, "\r%s\x1b[K", FormatProgress(framesDone, total_, seconds).c_str());
  std::fflush(out_);
}

void ProgressLine::Finish() {
  // Clears only what was drawn, so the destructor may call it again after an explicit Finish
  // without touching text written since.
  if (!shown_ || !drawn_) return;
  std::fprintf(out_, "\r\x1b[K");
  std::fflush(out_);
  drawn_ = false;
}
