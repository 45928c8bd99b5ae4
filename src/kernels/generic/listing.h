// The listing lines of the common shapes over a policy of windows: the
// masks of a window's LFs, digits and quotes, and how its kept bytes are
// stored.
#pragma once

#include <cstddef>

#include "kernels/reference.h"

namespace varnox::kernels::generic {

// The lines a window from done.read takes, converted; true when the line
// after them is left to the plain loop.
template <class Window>
inline bool TakeListingWindow(const char* text, char* out, ListingLines& done) {
    const char* const at = text + done.read;
    const auto lines = TakeListingLines(Window::Masks(at), Window::kWidth);
    if (lines.end > 0) {
        done.written += Window::StoreKept(at, lines.kept, out + done.written);
        done.lines += lines.lines;
        done.read += lines.end;
    }
    return lines.leftToPlain;
}

// A window of whole lines at a time, from a line start: the lines of the
// two shapes are taken with masks, up to a line the window does not decide,
// which the plain loop converts or stops at. A listing that mixes in lines
// of other shapes (the verbose listing's comments) stops every few lines,
// and there a window costs more than the lines it takes: after a stop the
// next LinesAfterAStop lines are converted one at a time, and the window
// after them is a Narrow one.
template <class Wide, class Narrow = Wide, std::size_t LinesAfterAStop = 8>
inline ListingLines ConvertListingLinesWith(const char* text, std::size_t n, char* out) {
    static_assert(Narrow::kWidth <= Wide::kWidth);
    ListingLines done;
    bool stopped = false;
    while (n - done.read >= Wide::kWidth + 2) {
        stopped = stopped ? TakeListingWindow<Narrow>(text, out, done)
                          : TakeListingWindow<Wide>(text, out, done);
        if (!stopped) continue;
        for (std::size_t k = 0; k < LinesAfterAStop; ++k)
            if (!reference::ConvertListingLine(text, n, out, done)) return done;
    }
    while (reference::ConvertListingLine(text, n, out, done)) {
    }
    return done;
}

}  // namespace varnox::kernels::generic
