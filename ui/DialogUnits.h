#pragma once
// Dialog units to pixels, as Windows converts a dialog template: the dialog
// font's base units are the average width of the 52 letters "A".."Z",
// "a".."z" (rounded as Windows rounds it) and the font's height; a
// horizontal unit is a quarter of the base width, a vertical unit an eighth
// of the base height. Main thread (needs the fonts of the GUI application).
#include <QFont>
#include <QRect>

namespace zqm {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }
    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

private:
    int m_baseX;
    int m_baseY;
};

}  // namespace zqm
