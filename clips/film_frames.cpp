/*
 * Measures how much of a telecined film an output gives back, working with film frame numbers.
 * WholeFilmFrames lists the frames that can be restored, FindFilmFrame turns a picture into such a
 * number by exact comparison, and CountFilmBack sets the numbers found against that list.
 */
#include "clips/film_frames.h"

#include <algorithm>
#include <map>
#include <set>

std::vector<int32_t> WholeFilmFrames(const std::vector<TelecinedFrame>& video) {
  // Bit 1 marks a film frame seen in even rows and bit 2 one seen in odd rows, so 3 means both.
  std::map<int32_t, int> parities;
  for (const TelecinedFrame& frame : video) {
    parities[frame.topFilmFrame] |= 1;
    parities[frame.bottomFilmFrame] |= 2;
  }
  std::vector<int32_t> whole;
  for (const auto& [film, seen] : parities) {
    if (seen == 3) whole.push_back(film);
  }
  return whole;
}

bool SamePicture(const Picture& a, const Picture& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].y != b[i].y || a[i].cb != b[i].cb || a[i].cr != b[i].cr) return false;
  }
  return true;
}

int32_t FindFilmFrame(const std::vector<Picture>& film, const Picture& picture) {
  for (size_t f = 0; f < film.size(); ++f) {
    // Among identical film frames the lowest index wins.
    if (SamePicture(film[f], picture)) return static_cast<int32_t>(f);
  }
  return -1;
}

int32_t FindFilmFrame(const std::vector<std::vector<uint8_t>>& film, std::span<const uint8_t> frame) {
  for (size_t f = 0; f < film.size(); ++f) {
    if (std::ranges::equal(film[f], frame)) return static_cast<int32_t>(f);
  }
  return -1;
}

FilmBack CountFilmBack(const std::vector<int32_t>& whole, const std::vector<int32_t>& found) {
  const std::set<int32_t> wanted(whole.begin(), whole.end());
  // A set, so a repeated frame counts once: whole {4} and found {4, 4, -1} give recovered 1,
  // others 1.
  std::set<int32_t> recovered;
  FilmBack back;
  for (const int32_t f : found) {
    if (wanted.count(f) != 0) {
      recovered.insert(f);
    } else {
      ++back.others;
    }
  }
  back.recovered = recovered.size();
  return back;
}
