#pragma once
// Remembered pictures of element boxes: a square from the middle of every box found in a panel or
// restored, so that a box the detector misses in a later pass is looked for near its old place
// and put back when its picture is still there.

#include <vector>

#include "cv/boxes.h"
#include "printwin/vision_pass.h"

namespace talvoro::vision {

inline constexpr std::size_t kMostBoxPictures = 400;

// Appends the remembered boxes found again, uncovered by any element box, to element_boxes;
// returns them.
std::vector<printwin::VisionBox> restore_box_pictures(printwin::VisionPass& pass, const cv::Box& r,
                                                      const printwin::BgraImage& picture);

// Replaces box_pictures with pictures of the panel boxes and then the restored ones (400 at most).
void remember_box_pictures(printwin::VisionPass& pass, const cv::Box& r, const printwin::BgraImage& picture,
                           const std::vector<printwin::VisionBox>& restored);

}  // namespace talvoro::vision
