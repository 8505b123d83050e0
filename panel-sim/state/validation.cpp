/*
 * Splits a rule text at each "|" and tests the value against the rules from left to right,
 * returning at the first failure. Empty values are settled before that loop. The list as a whole,
 * not the rule at hand, decides whether size rules measure a number or a length. Rule names
 * without a branch here pass.
 */
#include "validation.h"

#include <QRegularExpression>
#include <QStringList>

namespace sim {

std::optional<QString> checkRules(const QString& label, const QString& value,
                                  const QString& rules) {
    const QStringList list = rules.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // Looked up ahead of the loop so that "max:10|integer" measures the same way as
    // "integer|max:10".
    const bool numeric =
        list.contains(QLatin1String("integer")) || list.contains(QLatin1String("numeric"));
    // Without "required", an empty value passes whatever else is listed: "min:3" alone accepts it.
    if (value.isEmpty()) {
        if (list.contains(QLatin1String("required"))) {
            return QStringLiteral("The %1 field is required.").arg(label);
        }
        return std::nullopt;
    }
    // Counts code points, so an emoji held as a surrogate pair is one character, not two.
    const qsizetype length = value.toUcs4().size();
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    for (const QString& rule : list) {
        // Only the first colon separates name from parameter; a regex may contain more of them.
        const qsizetype colon = rule.indexOf(QLatin1Char(':'));
        const QString name = colon < 0 ? rule : rule.left(colon);
        const QString param = colon < 0 ? QString() : rule.mid(colon + 1);
        if (name == QLatin1String("integer")) {
            static const QRegularExpression re(QStringLiteral("^[+-]?\\d+$"));
            if (!re.match(value).hasMatch()) {
                return QStringLiteral("The %1 field must be an integer.").arg(label);
            }
        } else if (name == QLatin1String("numeric")) {
            if (!isNumber) {
                return QStringLiteral("The %1 field must be a number.").arg(label);
            }
        } else if (name == QLatin1String("boolean")) {
            if (value != QLatin1String("0") && value != QLatin1String("1")) {
                return QStringLiteral("The %1 field must be true or false.").arg(label);
            }
        } else if (name == QLatin1String("alpha_dash")) {
            static const QRegularExpression re(QStringLiteral("^[\\pL\\pM\\pN_-]+$"));
            if (!re.match(value).hasMatch()) {
                return QStringLiteral("The %1 field must only contain letters, numbers, dashes, "
                                      "and underscores.")
                    .arg(label);
            }
        } else if (name == QLatin1String("email")) {
            static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
            if (!re.match(value).hasMatch()) {
                return QStringLiteral("The %1 field must be a valid email address.").arg(label);
            }
        } else if (name == QLatin1String("max") || name == QLatin1String("min") ||
                   name == QLatin1String("between")) {
            const QStringList bounds = param.split(QLatin1Char(','));
            // The side a rule leaves open gets a huge bound, so one range test serves all three:
            // "max:10" gives -1e300 to 10, "between:3,5" gives 3 to 5, both ends included.
            const double lo = name == QLatin1String("max") ? -1e300 : bounds.value(0).toDouble();
            const double hi = name == QLatin1String("min")       ? 1e300
                              : name == QLatin1String("between") ? bounds.value(1).toDouble()
                                                                 : bounds.value(0).toDouble();
            // For the value "12", "integer|max:10" compares 12 and fails, while "max:10" alone
            // compares the length 2 and passes.
            const double measured = numeric && isNumber ? number : double(length);
            if (measured >= lo && measured <= hi) {
                continue;
            }
            const QString unit = numeric ? QString() : QStringLiteral(" characters");
            if (name == QLatin1String("max")) {
                return QStringLiteral("The %1 field must not be greater than %2%3.")
                    .arg(label, bounds.value(0), unit);
            }
            if (name == QLatin1String("min")) {
                return QStringLiteral("The %1 field must be at least %2%3.")
                    .arg(label, bounds.value(0), unit);
            }
            return QStringLiteral("The %1 field must be between %2 and %3%4.")
                .arg(label, bounds.value(0), bounds.value(1), unit);
        } else if (name == QLatin1String("in")) {
            // The match is exact: case counts, and spaces around the commas are not trimmed.
            if (!param.split(QLatin1Char(',')).contains(value)) {
                return QStringLiteral("The selected %1 is invalid.").arg(label);
            }
        } else if (name == QLatin1String("regex")) {
            QString pattern = param;
            QRegularExpression::PatternOptions options;
            // The last slash closes the pattern, so slashes inside survive: "/^a/b$/i" becomes
            // "^a/b$" with case ignored. Requiring a position above 0 keeps a lone "/" from
            // closing itself.
            const qsizetype end = pattern.lastIndexOf(QLatin1Char('/'));
            if (pattern.startsWith(QLatin1Char('/')) && end > 0) {
                if (pattern.mid(end + 1).contains(QLatin1Char('i'))) {
                    options |= QRegularExpression::CaseInsensitiveOption;
                }
                pattern = pattern.mid(1, end - 1);
            }
            // The pattern may match anywhere in the value unless it carries its own anchors. One
            // that does not compile never matches, so the value is refused.
            if (!QRegularExpression(pattern, options).match(value).hasMatch()) {
                return QStringLiteral("The %1 field format is invalid.").arg(label);
            }
        }
    }
    return std::nullopt;
}

} // namespace sim
