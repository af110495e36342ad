// The state of one review: the run's analysis of the clip (every frame's
// record, the written frames' comb scores, the groups' phases, the problems
// found), the corrections made on the page, and the previews: the filter run
// again over stretches of whole groups with the corrections, exactly as the
// whole run filters them. It holds the analysis and bounded caches, never
// the clip: frames are read again from the input by number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command/cadence/overrides.h"
#include "command/options.h"
#include "command/report/cadence_problems.h"
#include "command/report/cadence_report.h"
#include "command/report/frame_record.h"
#include "command/video/frame_format.h"

class InputVideo;

// The pictures of a frame the page shows.
enum class PictureKind { INPUT, TOP_FIELD, BOTTOM_FIELD, OUTPUT };

class ReviewSession {
 public:
  // Runs the analysis: the run of `options` (its OUTPUT left unwritten),
  // notes and progress to `messages`. Corrections are read from, and saved
  // to, `savePath` (read when it exists). Throws a CommandError.
  ReviewSession(const CommandOptions& options, std::string savePath, std::FILE* messages);
  ~ReviewSession();

  // Everything the page draws, as JSON; `Version` changes with every edit.
  std::string StateJson();
  int64_t Version();
  int64_t FrameCount() const { return static_cast<int64_t>(records_.size()); }

  // A picture of frame `frame`, encoded (PNG or JPEG, the frame's size
  // divided by `shrink`); nullopt where there is none (an output frame of a
  // dropped frame). `frame` must lie in the clip. Throws a CommandError.
  std::optional<std::string> Picture(int64_t frame, PictureKind kind, bool png, int32_t shrink);
  // The planes of the frame written for input frame `frame`, as a sink gets
  // them; nullopt where it is dropped.
  std::optional<std::string> OutputPlanes(int64_t frame);

  // A one-key correction at frame `frame`: 's' the verdict, 'd' kept or
  // dropped, '1' to '5' the group's phase 0 to 4, 'u' undoes the last one.
  // The stretch around it is filtered again at once. False when the key
  // does nothing here (nothing to undo, the phase already forced).
  bool Edit(char key, int64_t frame);
  // The overview of the whole clip (stretches, breaks, problems), as the
  // cadence picture draws it on top, and where its rows lie.
  std::string OverviewSvg();
  // Writes the corrections to the save path, atomically. Throws.
  void Save();
  const std::string& SavePath() const { return savePath_; }
  // Corrections made since the last save.
  bool Unsaved();

 private:
  struct Chunk;
  struct CachedPicture {
    std::string key;
    std::shared_ptr<const std::string> bytes;
  };
  std::shared_ptr<Chunk> ChunkOf(int64_t frame);
  std::shared_ptr<Chunk> RunChunk(int64_t index);
  std::shared_ptr<const std::vector<uint8_t>> InputFrame(int64_t frame);
  void TakeChunk(const Chunk& chunk);
  void Changed();

  CommandOptions options_;
  std::string savePath_;
  std::string inputName_;
  Y4mHeader header_;
  PlaneLayout layout_{};
  FilterSettings settings_;
  Fraction outputRate_{0, 1};
  bool tracked_ = false;

  std::mutex mutex_;
  std::vector<FrameRecord> records_;
  std::vector<int32_t> combScores_;
  std::vector<int8_t> phases_;
  std::vector<Problem> problems_;
  Overrides overrides_;
  std::vector<Overrides> undo_;
  std::string savedText_;
  int64_t version_ = 0;
  std::string stateJson_;
  int64_t stateVersion_ = -1;

  // Previews by stretch of groups, the most recent first, within a budget
  // of bytes; input frames read again, a few at a time; pictures made.
  std::list<std::shared_ptr<Chunk>> chunks_;
  size_t chunkBytes_ = 0;
  int64_t chunkGeneration_ = 0;
  std::unique_ptr<InputVideo> input_;         // for the pictures of input frames
  std::unique_ptr<InputVideo> previewInput_;  // for the previews
  int64_t inputNext_ = 0;
  std::list<std::pair<int64_t, std::shared_ptr<const std::vector<uint8_t>>>> inputFrames_;
  std::list<CachedPicture> pictures_;
  size_t pictureBytes_ = 0;
};
