#pragma once

#include "TextPosition.h"

#include <algorithm>

// The caret and the selection of a text view as two character positions: the anchor, where the
// selection began, and the caret, where it ends and where typing keys move. The selection is the
// range between them in either order; it is empty when they are equal.
class TextSelection
{
public:
    CharOffset anchor() const { return anchor_; }
    CharOffset caret() const { return caret_; }
    CharOffset start() const { return std::min(anchor_, caret_); }
    CharOffset end() const { return std::max(anchor_, caret_); }
    qint64 length() const { return end() - start(); }
    bool isEmpty() const { return anchor_ == caret_; }

    // Moves the caret; with Extend the anchor stays, otherwise the selection becomes empty there.
    void moveCaret(CharOffset caret, bool extend)
    {
        caret_ = caret;
        if (!extend)
            anchor_ = caret;
    }

    void select(CharOffset anchor, CharOffset caret)
    {
        anchor_ = anchor;
        caret_ = caret;
    }

    // Keeps every position inside a text of Length characters.
    void clamp(CharOffset length)
    {
        anchor_ = std::clamp(anchor_, CharOffset(0), length);
        caret_ = std::clamp(caret_, CharOffset(0), length);
    }

private:
    CharOffset anchor_;
    CharOffset caret_;
};
