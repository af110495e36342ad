/*
 * Writes each frame's record as a CSV line or a JSON object as soon as it is told. The constructor
 * writes the column names or the opening bracket, Add one row, and Finish the closing bracket, so
 * a JSON document is whole only if Finish is called once, after the last Add. Output passes
 * through Put, which throws when the stream takes less than it was given, so the constructor can
 * throw too.
 */
#include "command/report/frame_stats.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "command/errors/command_error.h"
#include "command/files/file_extension.h"
#include "command/report/milliseconds.h"

StatsFormat StatsFormatOf(const std::string& path) {
  return HasExtension(path, {".json"}) ? StatsFormat::JSON : StatsFormat::CSV;
}

StatsWriter::StatsWriter(std::FILE* out, StatsFormat format, std::string name)
    : out_(out), format_(format), name_(std::move(name)) {
  Put(format_ == StatsFormat::CSV ? "frame,selfFit,prevFit,measured,used,phase,output,time,order,damaged\n" : "[");
}

void StatsWriter::Put(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
    throw IoError("cannot write " + name_ + ": " + std::strerror(errno));
  }
}

void StatsWriter::Add(const FrameRecord& r) {
  const char* measured = r.striped ? "striped" : "whole";
  const char* used = r.usedStriped ? "striped" : "whole";
  // A frame written twice, once for each field's moment, says so.
  const char* output = !r.kept ? "dropped" : r.fieldFrames ? "twice" : "kept";
  const char* order = r.topFieldFirst ? "tff" : "bff";
  std::string row;
  if (format_ == StatsFormat::CSV) {
    // A frame the filter never measured has empty counts and verdicts.
    row = std::to_string(r.frame) + ",";
    if (r.measured) {
      row += std::to_string(r.selfFit) + "," + std::to_string(r.prevFit) + "," + measured + "," + used;
    } else {
      // Three commas part four empty fields, as the measured row's own three do, so the later
      // columns stay in place: an unmeasured frame 7 begins "7,,,,,".
      row += ",,,";
    }
    row += ',';
    if (r.phase >= 0) row += std::to_string(r.phase);
    row += ',';
    row += output;
    row += ',';
    if (r.time >= 0) row += Milliseconds(r.time);
    row += ',';
    row += order;
    row += ',';
    if (r.damaged) row += "damaged";
    row += '\n';
  } else {
    // The separator goes before the object, not after it, so the last one has no trailing comma
    // and no row needs to know whether another follows.
    row = std::string(first_ ? "\n" : ",\n") + "{\"frame\":" + std::to_string(r.frame);
    if (r.measured) {
      row += ",\"selfFit\":" + std::to_string(r.selfFit) + ",\"prevFit\":" + std::to_string(r.prevFit) +
             ",\"measured\":\"" + measured + "\",\"used\":\"" + used + "\"";
    } else {
      row += ",\"selfFit\":null,\"prevFit\":null,\"measured\":null,\"used\":null";
    }
    row += ",\"phase\":";
    row += r.phase >= 0 ? std::to_string(r.phase) : std::string("null");
    row += std::string(",\"output\":\"") + output + "\",\"time\":";
    row += r.time >= 0 ? Milliseconds(r.time) : std::string("null");
    // JSON alone carries this time; the CSV columns are fixed by the header line and have no place
    // for it.
    if (r.secondTime >= 0) row += ",\"secondTime\":" + Milliseconds(r.secondTime);
    row += std::string(",\"order\":\"") + order + "\"";
    // Only a frame from a damaged picture says so.
    if (r.damaged) row += ",\"damaged\":true";
    row += '}';
  }
  first_ = false;
  Put(row);
}

void StatsWriter::Finish() {
  // CSV needs no ending; in JSON a run without rows still gives a valid empty array.
  if (format_ == StatsFormat::JSON) Put("\n]\n");
}
