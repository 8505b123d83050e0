#pragma once

// Whether Kill asks first, per panel and server: it asks until the user ticks "Don't ask again"
// for that server. Kept in the profile's settings.ini beside the watch settings; a file that
// cannot be read or written means asking, never killing unasked by mistake.

#include <QString>

namespace kill_question {

bool asks(const QString& panel, const QString& server);
// Says why it could not be kept ("" when kept).
[[nodiscard]] QString stopAsking(const QString& panel, const QString& server);

} // namespace kill_question
