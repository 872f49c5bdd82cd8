#pragma once
// A window's client area as the screenshot tools save it: under a plain
// title bar that carries the window's caption (the offscreen platform draws
// no frame of its own). Main thread, with the window shown.
#include <QImage>
#include <QWidget>

namespace zqm {

QImage FramedWindowShot(QWidget& window);

}  // namespace zqm
