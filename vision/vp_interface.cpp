/*
 * Holds the state that the vision library and the machine program share, and the small services
 * built on it. The records are file-local objects handed out by address, so every caller sees the
 * same one. A threshold travels from curVision through setTh into the tables, and setVideoPolarity
 * then loads one of them into the grabber.
 */
#include "vision/vp_interface.h"

#include <iostream>
#include <utility>

#include "platform/dbase/alias.h"
#include "platform/imaging/image_processor.h"

namespace vision {
namespace {

TvpInterface vpInterface;
TlensCorrect lensCorrect;
ThresholdTables tables;
MessageSink messageSink;

}  // namespace

TvpInterface* getVpInterface() {
  return &vpInterface;
}

TlensCorrect* getLensCorrect() {
  return &lensCorrect;
}

const ThresholdTables& thresholdTables() {
  return tables;
}

// With threshold 100 and polarity 1, the binary table is 255 for greys 0 to 154, as 255 - 100 =
// 155 is the first grey to give 0.
void setTh(int32_t threshold, int32_t polarity) {
  tables.threshold = threshold;
  for (int g = 0; g < 256; ++g) tables.binarisation[size_t(g)] = g >= threshold ? 1 : 0;
  if (polarity == 0) {
    for (int g = 0; g < 256; ++g) {
      tables.linear[size_t(g)] = uint16_t(g);
      tables.binary[size_t(g)] = g < threshold ? 0 : 255;
    }
  } else if (polarity == 1) {
    for (int g = 0; g < 256; ++g) {
      tables.linear[size_t(g)] = uint16_t(255 - g);
      tables.binary[size_t(g)] = g < 255 - threshold ? 255 : 0;
    }
  }
}

void setVideoPolarity() {
  const Tvision& v = vpInterface.curVision;
  setTh(v.threshold, v.polarity);
  if (v.videoMode == 0)
    platform::imaging::QC_LOAD_ILUT(0, tables.linear);
  else if (v.videoMode == 1)
    platform::imaging::QC_LOAD_ILUT(0, tables.binary);
}

void sortDoublesWithTags(std::vector<double>& values, std::vector<int32_t>& tags, int lo, int hi) {
  sortDoublesWithTags(std::span<double>(values), std::span<int32_t>(tags), lo, hi);
}

void sortDoublesWithTags(std::span<double> values, std::span<int32_t> tags, int lo, int hi) {
  // An empty, single-element or out-of-range request leaves both arrays untouched.
  if (lo < 0 || hi >= int(values.size()) || hi >= int(tags.size()) || lo >= hi) return;
  int i = lo;
  int j = hi;
  const double pivot = values[size_t((lo + hi) / 2)];
  while (i <= j) {
    while (values[size_t(i)] < pivot) ++i;
    while (values[size_t(j)] > pivot) --j;
    // Equal values are exchanged too, which keeps both indices moving; ties may therefore change
    // order. For 3, 1, 2 the pivot is 1: the first pass gives 1, 3, 2 and the right part is sorted
    // next.
    if (i <= j) {
      std::swap(values[size_t(i)], values[size_t(j)]);
      std::swap(tags[size_t(i)], tags[size_t(j)]);
      ++i;
      --j;
    }
  }
  if (lo < j) sortDoublesWithTags(values, tags, lo, j);
  if (i < hi) sortDoublesWithTags(values, tags, i, hi);
}

void getAliasPath(const std::string& dbName, std::string& path) {
  path = platform::dbase::databaseFolder(dbName).string();
}

// Passing an empty sink returns messages to the standard error stream.
void setMessageSink(MessageSink sink) {
  messageSink = std::move(sink);
}

void showMessage(const std::string& text) {
  if (messageSink)
    messageSink(text);
  else
    std::cerr << text << '\n';
}

}  // namespace vision
