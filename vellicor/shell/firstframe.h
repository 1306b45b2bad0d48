#pragma once

#include <functional>

class QWidget;

// Sizes the backing store of window, a top-level just shown, as its first paint would, and
// has start run, on some other thread, the putting in place of that store's pages, which
// the paint would otherwise fault in one by one. Nothing when the window has no backing
// store yet. The picture is the same either way. GUI thread.
void populateFirstFrame(QWidget *window, const std::function<void(std::function<void()>)> &start);
