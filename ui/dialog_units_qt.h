#pragma once
// Dialog units to pixels: a horizontal unit is a quarter of the dialog font's
// average character width, a vertical unit an eighth of its height.

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QSize>

#include "resources/dialog_resources.h"

namespace keelmark {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        baseX_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
        baseY_ = metrics.height();
    }
    int x(int units) const { return units * baseX_ / 4; }
    int y(int units) const { return units * baseY_ / 8; }
    QRect rect(const resources::Rect& r) const { return {x(r.x), y(r.y), x(r.width), y(r.height)}; }
    QSize size(int width, int height) const { return {x(width), y(height)}; }

private:
    int baseX_ = 1;
    int baseY_ = 1;
};

// The font a dialog template names.
inline QFont TemplateFont(const resources::DialogTemplate& dialog) {
    return QFont(QString::fromLatin1(dialog.font.data(), static_cast<qsizetype>(dialog.font.size())), dialog.pointSize);
}

inline QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace keelmark
