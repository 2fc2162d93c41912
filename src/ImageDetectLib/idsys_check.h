#pragma once
// Content checks that tell a finger image from an empty, dark or patterned
// sensor image: corner windows, ridge rows and columns, dark groups and
// block means.
#include <cstdint>

// Mean of the n x n window from its first pixel (row stride given), and the
// number of its extreme pixels (outside 64..191). 0 for n < 1.
int IDCountCornerIntensity(const uint8_t* first, int stride, int n);
int IDCountCorner(const uint8_t* first, int stride, int n);
// How many of the four 16 x 16 corner windows (starting at columns 0 and
// w - 17, rows 0 and h - 17) have a mean below threshold, or hold more than
// threshold extreme pixels. 0 for an image under 17 x 17.
int IDCheckImageCornerByIntensity(uint8_t** image, int w, int h, int threshold);
int IDCheckImageCorner(uint8_t** image, int w, int h, int threshold);
// Swing of n samples taken step apart: maximum - minimum when the first
// darkest and the first brightest sample lie 2 to 5 samples apart, else 0.
// The minimum and maximum are written (255 and 0 for n < 1).
int IDFindMinMaxInWindow(const uint8_t* first, int n, int* minimum, int* maximum, int step);
// 1 when at least c / 2 of the c rows (columns) around y (x) swing by more
// than threshold more than four times along their length, else 0; 0 when
// they do not all lie inside the image.
int IDCheckRowRidge(const uint8_t* pixels, int w, int h, int y, int c, int threshold);
int IDCheckColumnRidge(const uint8_t* pixels, int w, int h, int x, int c, int threshold);
// Number of dark (at most 128) 4-connected groups of more than 6 pixels,
// plus one (at most 254). flag (may be null): 1 when twice the groups under
// 120 pixels reach that number; largest (may be null): the largest group's
// size. -1002 when the label image or a group's work stack cannot be
// allocated.
int IDFindBlackGroupCount(uint8_t** image, int w, int h, int* flag, int* largest);
// Floods the dark group at (x, y) in the label image (255 not visited, 254
// bright, else the group label), visiting below, above, left, right. 1 for
// a new group, 0 for a bright pixel, -1 when already visited (or outside the
// image) or when the group grows past w x h / 4 (it then stops spreading
// from that pixel); -1002 when its work stack cannot be allocated.
int IDVisitMap(uint8_t** image, int w, int h, uint8_t** labels, int x, int y, int threshold,
               int label, int* size);
// Mean pixel value of the 16 x 16 blocks whose map byte is not 255; 0 when
// every block is marked.
int IDcount_avg_delta(uint8_t** image, int w, int h, uint8_t** blockMap);
// Adds the 8 x 8 block to class 0 (v < 60) or class 1 (v >= 121); nothing
// for 60 <= v <= 120.
void IDsum_block(const uint8_t* first, int stride, int unused, int v, int* sum0, int* sum1,
                 int* count0, int* count1);
