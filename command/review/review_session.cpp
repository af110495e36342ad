/*
 * Filters the whole clip once when built, keeping a record, a comb score and a group phase but no
 * pictures, then answers the page from that analysis. A correction goes through `Edit`, which
 * stores it, filters the 50-frame chunk around it again, copies the new results over the old ones
 * and raises the version that `StateJson` caches by. Pictures come from cached chunks for the
 * output and from frames read again for the input. One mutex guards the corrections, the results
 * and the caches, and the private helpers expect their caller to hold it.
 */
#include "command/review/review_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "command/checks/output_guard.h"
#include "command/errors/command_error.h"
#include "command/filter_command.h"
#include "command/jobs/segment.h"
#include "command/output_file.h"
#include "command/report/cadence_phases.h"
#include "command/report/cadence_report.h"
#include "command/report/comb_measure.h"
#include "command/report/frame_stats.h"
#include "command/review/picture_encoder.h"
#include "command/video_files.h"

namespace {

// A preview covers whole groups: ten of them.
constexpr int64_t kChunkFrames = 50;
// What the previews' written frames may take, and the pictures made.
constexpr size_t kChunkBudget = size_t{384} << 20;
constexpr size_t kPictureBudget = size_t{64} << 20;
// Input frames kept read: the frame shown and those around it.
constexpr size_t kInputFramesKept = 12;
// Input frames read past rather than the input opened again to go back.
constexpr int64_t kReadPast = 64;

// Flags that `BitsOf` adds into one number a frame for the page: measured, kept and with a cadence
// is 1 + 8 + 32 = 41. The page gets the bare numbers, so a value changed here changes what it
// reads.
constexpr uint8_t kMeasured = 1, kStriped = 2, kUsedStriped = 4, kKept = 8, kFollows = 16, kHasCadence = 32,
                  kOverridden = 64;

// Takes the frames written, each with its comb score.
class CaptureSink : public VideoSink {
 public:
  // Keeps references to the header and the layout, so both must outlive the sink.
  CaptureSink(const Y4mHeader& header, const PlaneLayout& layout, bool keepFrames)
      : header_(header), layout_(layout), keepFrames_(keepFrames) {}
  void Begin(const Y4mHeader&, Fraction) override {}
  void WriteFrame(std::span<const uint8_t> frame) override {
    // One score is stored for each frame, whether or not its bytes are kept, so the scores also
    // serve as the count of frames written.
    scores.push_back(CombScore(frame, header_, layout_));
    // A span does not own its bytes, so the frame is copied.
    if (keepFrames_) frames.emplace_back(frame.begin(), frame.end());
  }
  int64_t FramesWritten() const override { return static_cast<int64_t>(scores.size()); }

  std::vector<int32_t> scores;
  std::vector<std::vector<uint8_t>> frames;

 private:
  const Y4mHeader& header_;
  const PlaneLayout& layout_;
  bool keepFrames_;
};

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Whatever stat cannot reach counts as absent, a link with a lost target included; a directory
// counts as present.
bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

uint8_t BitsOf(const FrameRecord& r) {
  return static_cast<uint8_t>((r.measured ? kMeasured : 0) | (r.striped ? kStriped : 0) |
                              (r.usedStriped ? kUsedStriped : 0) | (r.kept ? kKept : 0) |
                              (r.followsCadence ? kFollows : 0) | (r.hasCadence ? kHasCadence : 0) |
                              (r.overridden ? kOverridden : 0));
}

// The state's parts, as the page reads them: each begins with its comma.

std::string OverviewJson(const OverviewLayout& o) {
  return ",\"overview\":{\"left\":" + std::to_string(o.left) + ",\"top\":" + std::to_string(o.top) +
         ",\"rowWidth\":" + std::to_string(o.rowWidth) + ",\"rowHeight\":" + std::to_string(o.rowHeight) +
         ",\"rowFrames\":" + std::to_string(o.rowFrames) + ",\"width\":" + std::to_string(o.width) + "}";
}

// An array of `count` numbers, `value(n)` each.
template <typename Value>
std::string NumbersJson(size_t count, Value value) {
  // A count of zero gives []. Values of type int8_t, such as the phases, are promoted to int and
  // come out as numbers, not characters.
  std::string j = "[";
  for (size_t n = 0; n < count; ++n) {
    if (n > 0) j += ',';
    j += std::to_string(value(n));
  }
  return j + "]";
}

// Each frame's measures (-1 where it was not measured), flags and comb score.
std::string FrameArraysJson(const std::vector<FrameRecord>& records, const std::vector<int32_t>& combScores) {
  const size_t count = records.size();
  std::string j;
  // A guess at the size that only spares reallocations; the text may grow past it. The four arrays
  // have one entry a frame, so the same index is the same frame in each.
  j.reserve(count * 24 + 64);
  j += ",\"self\":" + NumbersJson(count, [&](size_t n) { return records[n].measured ? records[n].selfFit : -1; });
  j += ",\"prev\":" + NumbersJson(count, [&](size_t n) { return records[n].measured ? records[n].prevFit : -1; });
  j += ",\"bits\":" + NumbersJson(count, [&](size_t n) { return static_cast<int>(BitsOf(records[n])); });
  j += ",\"comb\":" + NumbersJson(count, [&](size_t n) { return combScores[n]; });
  return j;
}

// The corrections: frames forced ([frame, used, output], 1, 0, or -1 where
// left alone) and groups given a phase ([group, phase]).
std::string CorrectionsJson(const Overrides& overrides) {
  std::string j = ",\"forcedFrames\":[";
  bool first = true;
  for (const auto& [frame, forced] : overrides) {
    // Group phases live in the same map as frame corrections, so an entry may hold only a phase
    // and is passed over here. Testing the optional asks whether a value is forced, dereferencing
    // it asks which: frame 12 forced striped and otherwise left alone gives [12,1,-1].
    if (!forced.striped && !forced.kept) continue;
    j += std::string(first ? "" : ",") + "[" + std::to_string(frame) + "," +
         (forced.striped ? (*forced.striped ? "1" : "0") : "-1") + "," +
         (forced.kept ? (*forced.kept ? "1" : "0") : "-1") + "]";
    first = false;
  }
  j += "],\"forcedGroups\":[";
  first = true;
  for (const auto& [frame, forced] : overrides) {
    if (!forced.groupPhase) continue;
    // A phase is stored under its group's first frame, so the entry at frame 35 is group 7.
    j += std::string(first ? "" : ",") + "[" + std::to_string(frame / 5) + "," + std::to_string(*forced.groupPhase) +
         "]";
    first = false;
  }
  return j + "]";
}

// The problems, each [kind, first frame, last frame, what].
std::string ProblemsJson(const std::vector<Problem>& problems) {
  std::string j = ",\"problems\":[";
  for (size_t i = 0; i < problems.size(); ++i) {
    const Problem& p = problems[i];
    j += std::string(i > 0 ? "," : "") + "[" + JsonText(ProblemKindName(p.kind)) + "," + std::to_string(p.first) + "," +
         std::to_string(p.last) + "," + JsonText(p.what) + "]";
  }
  return j + "]";
}

// The text serves both as what `Save` writes and as what `Unsaved` compares, so it must depend on
// the corrections alone. In JSON an entry at frame 35 that is dropped and also sets phase 2
// becomes two objects, one for frame 35 and one for group 7.
std::string OverridesText(const Overrides& overrides, const std::string& path) {
  const bool json = StatsFormatOf(path) == StatsFormat::JSON;
  if (!json) return FormatOverrides(overrides);
  std::string text = "[";
  bool first = true;
  for (const auto& [frame, forced] : overrides) {
    if (forced.striped || forced.kept) {
      text += std::string(first ? "\n" : ",\n") + "{\"frame\":" + std::to_string(frame);
      if (forced.striped) text += std::string(",\"used\":\"") + (*forced.striped ? "striped" : "whole") + "\"";
      if (forced.kept) text += std::string(",\"output\":\"") + (*forced.kept ? "kept" : "dropped") + "\"";
      text += "}";
      first = false;
    }
  }
  // `first` carries over from the loop above, so the first group gets a comma only when a frame
  // was written before it.
  for (const auto& [frame, forced] : overrides) {
    if (forced.groupPhase) {
      text += std::string(first ? "\n" : ",\n") + "{\"group\":" + std::to_string(frame / 5) +
              ",\"phase\":" + std::to_string(*forced.groupPhase) + "}";
      first = false;
    }
  }
  return text + "\n]\n";
}

// A column (or JSON key) of `text` that the file review saves does not
// keep, such as the statistics' counts; empty when there is none.
std::string ColumnNotKept(const std::string& text, bool json) {
  const auto kept = [](const std::string& name) {
    return name == "frame" || name == "used" || name == "output" || name == "group" || name == "phase";
  };
  if (json) {
    // Steps from one quoted string to the next and judges only those followed by a colon: in
    // "used": "striped" the first is a key and is checked, the second a value and is skipped.
    for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at)) {
      const size_t end = text.find('"', at + 1);
      if (end == std::string::npos) break;
      const std::string word = text.substr(at + 1, end - at - 1);
      size_t next = end + 1;
      while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
      if (next < text.size() && text[next] == ':' && !kept(word)) return word;
      at = end + 1;
    }
    return "";
  }
  std::istringstream lines(text);
  std::string line;
  // Only the first line that is not blank is judged, as the header; its cells are trimmed and
  // empty ones ignored.
  while (std::getline(lines, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) {
      const size_t first = cell.find_first_not_of(" \t\r");
      const size_t last = cell.find_last_not_of(" \t\r");
      const std::string name = first == std::string::npos ? "" : cell.substr(first, last - first + 1);
      if (!name.empty() && !kept(name)) return name;
    }
    break;
  }
  return "";
}

}  // namespace

// What one filter run over up to 50 frames gave. The written frames are shared pointers, so a
// picture still being encoded keeps its planes when the chunk is dropped from the cache.
struct ReviewSession::Chunk {
  int64_t index = 0;
  // A new number for each run, part of an output picture's key, so that pictures made before a
  // correction are not found after it.
  int64_t generation = 0;
  std::vector<FrameRecord> records;
  std::vector<int32_t> scores;                         // by frame of the chunk, -1 dropped
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> written;  // by frame of the chunk, null dropped
  // Counts the written frames' bytes only, for the cache budget.
  size_t bytes = 0;
};

// The order matters: the input is checked against the save path, the corrections are read, and
// only then is the clip analysed with them applied.
ReviewSession::ReviewSession(const CommandOptions& options, std::string savePath, std::FILE* messages)
    : options_(options), savePath_(std::move(savePath)) {
  // The sink takes the frames, so the named output is never wanted. One job is asked for because
  // records and scores are appended as they arrive and must come in clip order.
  options_.output = "/dev/null";
  options_.statsPath.clear();
  options_.reportPath.clear();
  options_.jobs = 1;
  {
    // Opened on a copy without a corrections file, since only the check below tells whether that
    // file is the input itself. The block closes this input before the analysis runs.
    CommandOptions plain = options_;
    plain.overridesPath.clear();
    InputVideo input(plain, false);
    if (input.ReadAsFilm()) {
      throw UsageError(input.Name() + " is soft telecine throughout: it is written as it is, with nothing to review");
    }
    RefuseOutputsOverInput(input.Fd(), input.Name(), {{"--overrides", savePath_}});
    header_ = input.Source().Header();
    layout_ = input.Source().Layout();
    inputName_ = input.Name();
  }
  // The corrections so far, once the file is known not to be the input.
  // A file with more in it (the statistics of a run) is not written over
  // with the corrections alone.
  if (Exists(savePath_)) {
    std::ifstream in(savePath_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string extra = ColumnNotKept(text.str(), StatsFormatOf(savePath_) == StatsFormat::JSON);
    if (!extra.empty()) {
      throw UsageError(savePath_ + " holds '" + extra +
                       "', which the saved corrections would not keep: give review a copy, or a new --overrides file");
    }
    overrides_ = ReadOverrides(savePath_);
    // The analysis reads the same corrections, so its records show them already; without a saved
    // file the path is emptied instead.
    options_.overridesPath = savePath_;
  } else {
    options_.overridesPath.clear();
  }
  // Scores only: keeping the frames here would hold the whole output in memory.
  CaptureSink sink(header_, layout_, false);
  RunTap tap;
  tap.sink = &sink;
  // Relies on records coming in order from the first frame: from here on the index in `records_`
  // is the frame number.
  tap.frameDone = [&](const FrameRecord& record) { records_.push_back(record); };
  // Choices such as the field order and threshold are kept, so that previews use the whole run's
  // values instead of a stretch's own.
  tap.settingsChosen = [&](const FilterSettings& chosen) { settings_ = chosen; };
  tap.phases = &phases_;
  const RunSummary summary = RunFilterCommand(options_, messages, true, &tap);
  // The pointer would refer to the finished run's corrections; `RunChunk` points its own copy at
  // `overrides_`.
  settings_.overrides = nullptr;
  tracked_ = summary.tracked;
  outputRate_ = summary.outputRate;
  // The k-th frame written is the k-th kept frame.
  combScores_.assign(records_.size(), -1);
  size_t written = 0;
  for (size_t n = 0; n < records_.size(); ++n) {
    if (records_[n].kept && written < sink.scores.size()) combScores_[n] = sink.scores[written++];
  }
  problems_ = FindProblems(records_, phases_, combScores_, tracked_);
  // Made from the corrections as read, not from the file's bytes, so a file laid out differently
  // does not count as unsaved.
  savedText_ = OverridesText(overrides_, savePath_);
}

// Defined here because the header only declares `InputVideo`, and destroying a unique_ptr needs
// the complete type.
ReviewSession::~ReviewSession() = default;

int64_t ReviewSession::Version() {
  std::lock_guard lock(mutex_);
  return version_;
}

// Compares the texts instead of keeping a flag, so a correction made and then undone leaves
// nothing unsaved.
bool ReviewSession::Unsaved() {
  std::lock_guard lock(mutex_);
  return OverridesText(overrides_, savePath_) != savedText_;
}

// Called under the lock once new results are in `records_`, `phases_` and `combScores_`. The
// problems are sought over the whole clip, as one may span chunks.
void ReviewSession::Changed() {
  ++version_;
  problems_ = FindProblems(records_, phases_, combScores_, tracked_);
}

std::string ReviewSession::StateJson() {
  std::lock_guard lock(mutex_);
  // The text is rebuilt only when the version has moved. `stateVersion_` starts at -1 and
  // `version_` at 0, so the first call builds it.
  if (stateVersion_ == version_) return stateJson_;
  std::string j;
  j.reserve(records_.size() * 24 + 4096);
  j += "{\"version\":" + std::to_string(version_);
  j += ",\"input\":" + JsonText(inputName_);
  j += ",\"savePath\":" + JsonText(savePath_);
  j += ",\"unsaved\":";
  // Compared here instead of through `Unsaved`, which would lock the mutex this method already
  // holds.
  j += OverridesText(overrides_, savePath_) != savedText_ ? "true" : "false";
  j += ",\"undo\":" + std::to_string(undo_.size());
  j += ",\"width\":" + std::to_string(header_.width) + ",\"height\":" + std::to_string(header_.height);
  j += ",\"inputRate\":[" + std::to_string(header_.rate.num) + "," + std::to_string(header_.rate.den) + "]";
  j += ",\"outputRate\":[" + std::to_string(outputRate_.num) + "," + std::to_string(outputRate_.den) + "]";
  j += ",\"rate\":" + std::to_string(settings_.rate);
  j += std::string(",\"tracked\":") + (tracked_ ? "true" : "false");
  j += ",\"topFieldFirst\":" + std::string(settings_.topFieldFirst ? "true" : "false");
  // -1 tells the page that no threshold was set.
  j += ",\"threshold\":" + std::to_string(settings_.threshold.value_or(-1));
  j += ",\"combedAt\":" + std::to_string(COMBED_SAMPLES);
  j += OverviewJson(CadenceOverviewLayout(FrameCount()));
  j += FrameArraysJson(records_, combScores_);
  j += ",\"phases\":" + NumbersJson(phases_.size(), [&](size_t g) { return phases_[g]; });
  j += CorrectionsJson(overrides_);
  j += ProblemsJson(problems_);
  j += "}";
  stateJson_ = std::move(j);
  stateVersion_ = version_;
  return stateJson_;
}

// Filters one chunk with the present corrections and sorts the result by frame; neither the cache
// nor the clip's records are touched. The last chunk may be short: in a clip of 120 frames, index
// 2 starts at 100 and has 20.
std::shared_ptr<ReviewSession::Chunk> ReviewSession::RunChunk(int64_t index) {
  auto chunk = std::make_shared<Chunk>();
  chunk->index = index;
  chunk->generation = ++chunkGeneration_;
  const int64_t first = index * kChunkFrames;
  const int64_t count = std::min<int64_t>(kChunkFrames, FrameCount() - first);
  FilterSettings settings = settings_;
  // The filter reads the live corrections through this pointer, so the lock must be held for the
  // whole run.
  settings.overrides = &overrides_;
  CaptureSink sink(header_, layout_, true);
  Segment segment;
  segment.first = static_cast<int32_t>(first);
  segment.end = static_cast<int32_t>(first + count);
  // The input is read on from where the last preview left it when that lies
  // before what this one needs (stepping on through a media file decodes
  // each frame once), else opened again.
  const int64_t need = StretchInput(segment.first, segment.end, settings.rate, settings.cadence).inputFirst;
  // A source only moves forward, so one that has read past `need` is of no use. Dropping it first
  // keeps the old and the new input from being open together.
  if (!previewInput_ || previewInput_->Source().FramesRead() > need) {
    CommandOptions options = options_;
    options.quiet = true;
    previewInput_.reset();
    previewInput_ = std::make_unique<InputVideo>(options, false);
  }
  VideoSource& source = previewInput_->Source();
  source.SkipFrames(need - source.FramesRead());
  // Taken from where the source really stands after the skip, so the segment matches the frames it
  // will be handed.
  segment.inputFirst = static_cast<int32_t>(source.FramesRead());
  CadencePhases phases = PhasesOf(segment);
  try {
    FilterSegment(settings, segment, source, sink, phases,
                  [&](const FrameRecord& record) { chunk->records.push_back(record); });
  } catch (...) {
    // After a failure the source stands at an unknown place, so the next preview must open the
    // input again.
    previewInput_.reset();
    throw;
  }
  chunk->scores.assign(chunk->records.size(), -1);
  chunk->written.resize(chunk->records.size());
  size_t k = 0;
  for (size_t n = 0; n < chunk->records.size(); ++n) {
    // `k` counts written frames and `n` input frames; a dropped frame moves only `n` and keeps its
    // score of -1 and a null picture.
    if (!chunk->records[n].kept || k >= sink.frames.size()) continue;
    chunk->scores[n] = sink.scores[k];
    // The size is added before the next line moves the frame's bytes away.
    chunk->bytes += sink.frames[k].size();
    chunk->written[n] = std::make_shared<const std::vector<uint8_t>>(std::move(sink.frames[k]));
    ++k;
  }
  // The records of a frame: its phase from the group's first frame's.
  return chunk;
}

// Overwrites the clip's records, scores and phases with a chunk's. Only `Edit` calls it; chunks
// run merely to show a picture leave the analysis alone.
void ReviewSession::TakeChunk(const Chunk& chunk) {
  const int64_t first = chunk.index * kChunkFrames;
  for (size_t n = 0; n < chunk.records.size(); ++n) {
    const int64_t frame = first + static_cast<int64_t>(n);
    if (frame >= FrameCount()) break;
    records_[static_cast<size_t>(frame)] = chunk.records[n];
    combScores_[static_cast<size_t>(frame)] = chunk.scores[n];
    // A group's phase is taken from its first frame's record: frame 35 sets phase 7 of the list.
    if (frame % 5 == 0 && static_cast<size_t>(frame / 5) < phases_.size()) {
      phases_[static_cast<size_t>(frame / 5)] = chunk.records[n].phase;
    }
  }
}

// Finds the chunk in the cache and moves it to the front, or runs it. A run that throws leaves the
// cache as it was, since the chunk is added only afterwards.
std::shared_ptr<ReviewSession::Chunk> ReviewSession::ChunkOf(int64_t frame) {
  const int64_t index = frame / kChunkFrames;
  for (auto it = chunks_.begin(); it != chunks_.end(); ++it) {
    if ((*it)->index == index) {
      chunks_.splice(chunks_.begin(), chunks_, it);
      return chunks_.front();
    }
  }
  std::shared_ptr<Chunk> chunk = RunChunk(index);
  chunks_.push_front(chunk);
  chunkBytes_ += chunk->bytes;
  // The two latest chunks stay whatever their size, so stepping back and forth over an edge, such
  // as frames 49 and 50, does not filter both again each time.
  while (chunks_.size() > 2 && chunkBytes_ > kChunkBudget) {
    chunkBytes_ -= chunks_.back()->bytes;
    chunks_.pop_back();
  }
  return chunk;
}

std::shared_ptr<const std::vector<uint8_t>> ReviewSession::InputFrame(int64_t frame) {
  for (auto it = inputFrames_.begin(); it != inputFrames_.end(); ++it) {
    if (it->first == frame) {
      inputFrames_.splice(inputFrames_.begin(), inputFrames_, it);
      return it->second;
    }
  }
  // With `inputNext_` at 100, frames 100 to 164 are reached by reading on, while 99 or 165 opens
  // the input again and counts from 0.
  if (!input_ || frame < inputNext_ || frame > inputNext_ + kReadPast) {
    CommandOptions options = options_;
    options.quiet = true;
    input_.reset();
    input_ = std::make_unique<InputVideo>(options, false);
    inputNext_ = 0;
  }
  // A Y4M file of plain frames moves to the frame at once; others read past.
  input_->Source().SkipFrames(frame - inputNext_);
  auto bytes = std::make_shared<std::vector<uint8_t>>(layout_.frameBytes);
  if (!input_->Source().ReadFrame(*bytes)) {
    // The position is unknown after a failed read, so the input is dropped and the next call
    // starts afresh.
    input_.reset();
    throw IoError("cannot read frame " + std::to_string(frame) + " of " + inputName_ + " again: the input ended");
  }
  inputNext_ = frame + 1;
  inputFrames_.emplace_front(frame, bytes);
  if (inputFrames_.size() > kInputFramesKept) inputFrames_.pop_back();
  return bytes;
}

// Looks up or collects the planes under the lock, encodes without it, then locks again to store
// the result.
std::optional<std::string> ReviewSession::Picture(int64_t frame, PictureKind kind, bool png, int32_t shrink) {
  std::shared_ptr<const std::vector<uint8_t>> planes;
  std::string key;
  {
    std::lock_guard lock(mutex_);
    int64_t generation = 0;
    if (kind == PictureKind::OUTPUT) {
      const std::shared_ptr<Chunk> chunk = ChunkOf(frame);
      // Frame 123 lies in chunk 2 at place 23; a null there means the frame was dropped.
      planes = chunk->written[static_cast<size_t>(frame - chunk->index * kChunkFrames)];
      if (!planes) return std::nullopt;
      generation = chunk->generation;
    }
    // An output JPEG of frame 123 at shrink 2 from run 7 has the key 123:3:j2:7. Input pictures
    // keep generation 0, as corrections do not change them.
    key = std::to_string(frame) + ":" + std::to_string(static_cast<int>(kind)) + ":" + (png ? "p" : "j") +
          std::to_string(shrink) + ":" + std::to_string(generation);
    for (auto it = pictures_.begin(); it != pictures_.end(); ++it) {
      if (it->key == key) {
        pictures_.splice(pictures_.begin(), pictures_, it);
        return *it->bytes;
      }
    }
    // Read only after the cache has missed, so a picture already made costs no access to the
    // input.
    if (kind != PictureKind::OUTPUT) planes = InputFrame(frame);
  }
  // Encoded outside the lock, so that the pictures of one step are made at once.
  const PictureRows rows = kind == PictureKind::TOP_FIELD      ? PictureRows::TOP_FIELD
                           : kind == PictureKind::BOTTOM_FIELD ? PictureRows::BOTTOM_FIELD
                                                               : PictureRows::FRAME;
  auto bytes = std::make_shared<const std::string>(
      EncodePicture(*planes, header_, layout_, rows, png ? PictureFormat::PNG : PictureFormat::JPEG, shrink));
  std::lock_guard lock(mutex_);
  pictures_.push_front({key, bytes});
  pictureBytes_ += bytes->size();
  // The newest picture stays even when it alone exceeds the budget.
  while (pictures_.size() > 1 && pictureBytes_ > kPictureBudget) {
    pictureBytes_ -= pictures_.back().bytes->size();
    pictures_.pop_back();
  }
  return *bytes;
}

std::optional<std::string> ReviewSession::OutputPlanes(int64_t frame) {
  std::lock_guard lock(mutex_);
  const std::shared_ptr<Chunk> chunk = ChunkOf(frame);
  const auto& planes = chunk->written[static_cast<size_t>(frame - chunk->index * kChunkFrames)];
  if (!planes) return std::nullopt;
  return std::string(planes->begin(), planes->end());
}

// Changes are made on the copy `next`, so a key that does nothing returns before any state moves.
// `frame` must lie in the clip, as it indexes the records unchecked.
bool ReviewSession::Edit(char key, int64_t frame) {
  std::lock_guard lock(mutex_);
  const FrameRecord& record = records_[static_cast<size_t>(frame)];
  Overrides next = overrides_;
  int64_t at = frame;
  if (key == 'u') {
    if (undo_.empty()) return false;
    next = undo_.back();
    // The stretches whose corrections differ are filtered again.
    std::vector<int64_t> changed;
    // This loop finds corrections that the undo removes or alters, the next one those it brings
    // back.
    for (const auto& [f, o] : overrides_) {
      const auto found = next.find(f);
      if (found == next.end() || !(found->second == o)) changed.push_back(f);
    }
    for (const auto& [f, o] : next) {
      if (overrides_.count(f) == 0) changed.push_back(f);
    }
    undo_.pop_back();
    overrides_ = std::move(next);
    for (int64_t f : changed) {
      // All stale chunks go before any is filtered again; otherwise `ChunkOf` would hand back
      // results made with the undone corrections.
      chunks_.remove_if([&](const std::shared_ptr<Chunk>& c) { return c->index == f / kChunkFrames; });
    }
    chunkBytes_ = 0;
    for (const auto& c : chunks_) chunkBytes_ += c->bytes;
    for (int64_t f : changed) {
      // Corrections read from a file may name frames beyond the clip, which have no chunk.
      if (f < FrameCount()) TakeChunk(*ChunkOf(f));
    }
    Changed();
    return true;
  }
  if (key == 's') {
    FrameOverride& o = next[static_cast<int32_t>(frame)];
    // Forces the opposite of what the record shows now, so a second press forces it back; the
    // correction stays in place, and only an undo takes it out.
    o.striped = !record.usedStriped;
  } else if (key == 'd') {
    FrameOverride& o = next[static_cast<int32_t>(frame)];
    o.kept = !record.kept;
  } else if (key >= '1' && key <= '5') {
    // At frame 37 the key '3' forces phase 2 on the group that starts at frame 35. The same phase
    // again returns before an undo step is stored.
    at = frame - frame % 5;
    FrameOverride& o = next[static_cast<int32_t>(at)];
    const int8_t phase = static_cast<int8_t>(key - '1');
    if (o.groupPhase == phase) return false;
    o.groupPhase = phase;
  } else {
    return false;
  }
  undo_.push_back(overrides_);
  overrides_ = std::move(next);
  // The old chunk is dropped and its bytes taken off the total, so that `ChunkOf` below runs the
  // filter with the new correction.
  chunks_.remove_if([&](const std::shared_ptr<Chunk>& c) {
    if (c->index != at / kChunkFrames) return false;
    chunkBytes_ -= c->bytes;
    return true;
  });
  TakeChunk(*ChunkOf(at));
  Changed();
  return true;
}

void ReviewSession::Save() {
  std::lock_guard lock(mutex_);
  const std::string text = OverridesText(overrides_, savePath_);
  OutputFile file(savePath_);
  if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size()) {
    throw IoError("cannot write " + savePath_ + ": " + std::strerror(errno));
  }
  // The file is closed before it is put in place, and `savedText_` changes only after both
  // succeed: a failed save still counts as unsaved.
  file.Close();
  file.Commit();
  savedText_ = text;
  // The state's JSON holds the unsaved mark, so without a new version the cached text would go on
  // showing the old one.
  ++version_;
}

std::string ReviewSession::OverviewSvg() {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> noCadence(records_.size());
  // Frames are marked only when the cadence was tracked; otherwise none is shown as lacking one.
  for (size_t n = 0; n < records_.size(); ++n) noCadence[n] = tracked_ && !records_[n].hasCadence ? 1 : 0;
  OverviewLayout layout{};
  return CadenceOverviewSvg(noCadence, phases_, problems_, layout);
}
