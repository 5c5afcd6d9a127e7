#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace zefui {

// Reads the picture at `path` no larger than `bound`, its proportions kept; a smaller picture
// comes at its own size. A picture far larger than the screen (an 8000 x 6000 BMP holds
// 144 MB) is read only as far as the bound needs: an uncompressed BMP row by row, other
// formats by the decoder's own scaling where it has one. Returns a null image when the file
// cannot be read as a picture, with the reason in `error`.
QImage ReadPicture(const QString& path, const QSize& bound, QString* error = nullptr);

}  // namespace zefui
