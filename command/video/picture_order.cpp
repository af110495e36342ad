/*
 * Add counts the flags and OrderOfPictures weighs them: 3 top and 3 bottom with MIXED stated falls
 * to the first picture's order, while 4 to 3 ignores both.
 */
#include "command/video/picture_order.h"

void PictureOrders::Add(bool topFirst) {
  ++(topFirst ? top : bottom);
  if (!firstTop) firstTop = topFirst;
}

Interlace OrderOfPictures(const PictureOrders& orders, Interlace stated) {
  if (!orders.firstTop) return stated;
  const bool statesOrder = stated == Interlace::TOP_FIRST || stated == Interlace::BOTTOM_FIRST;
  const bool topFirst = orders.top != orders.bottom ? orders.top > orders.bottom
                        : statesOrder               ? stated == Interlace::TOP_FIRST
                                                    : *orders.firstTop;
  return topFirst ? Interlace::TOP_FIRST : Interlace::BOTTOM_FIRST;
}
