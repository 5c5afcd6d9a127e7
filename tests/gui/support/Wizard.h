#pragma once

// The hiding wizard driven as a user drives it, through the shared click and typing helpers and
// the dialog seam.

#include <QString>

namespace zeftest {

// "&Создать стегофайл" in the main window, then in the first step: the file, the container and
// the level (track-bar position), then "&Вперед >>". Ends with the cipher step open.
void passFirstStep(const QString& file, const QString& container, int level = 0);

// In the cipher step: picks the cipher (its list position; -1 picks nothing), types the password
// over the one shown (twice where it is asked twice) and presses "&Вперед >>". Ends with the
// confirmation open when both are accepted.
void passCipherStep(int cipher, const QString& password);

}  // namespace zeftest
