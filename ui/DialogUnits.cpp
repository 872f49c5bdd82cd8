/*
 * Measures the font once at construction, then scales every coordinate from those two stored base
 * sizes.
 */
#include "ui/DialogUnits.h"

#include <QFontMetrics>

namespace zqm {
namespace {

// MulDiv: a * b / c rounded to the nearest integer.
int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    // Half of c takes the sign of p, so halves round away from zero: 3 * 6 / 4 gives (18 + 2) / 4
    // = 5.
    return static_cast<int>((p + (p >= 0 ? c / 2 : -c / 2)) / c);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // A width of 350 gives 13, then (13 + 1) / 2 = 7.
    m_baseX = (width / 26 + 1) / 2;
    m_baseY = metrics.height();
}

int DialogUnits::X(int units) const { return MulDiv(units, m_baseX, 4); }
int DialogUnits::Y(int units) const { return MulDiv(units, m_baseY, 8); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

}  // namespace zqm
