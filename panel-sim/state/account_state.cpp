/*
 * Holds the rules for accounts: signing in, registering, changing the address or password, and
 * issuing, matching and deleting API keys. Passwords are stored as a salted derived hash and key
 * secrets as a plain digest, so both are checked by hashing the input again and comparing. The
 * functions that change an account validate first and write last, so a returned failure leaves the
 * account as it was. A new key's secret leaves through the return value or out parameter of the
 * call that made it and can't be read back later.
 */
#include "account_state.h"

#include <QRegularExpression>

#include <QHostAddress>

#include "panel_state.h"
#include "validation.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QUuid>

#include <memory>

namespace sim {

namespace {

QString trimmed(const Json& body, const char* key) {
    return text(body, key).trimmed();
}

// Setting and checking a password both come through here. The digest, the 2000 rounds and the
// 32-byte length aren't stored with the hash, so changing one of them makes existing hashes stop
// matching.
QByteArray derive(const QString& password, const QByteArray& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              2000, 32);
}

// The framework's password rules; the first broken one's message.
std::optional<QString> passwordProblem(const QString& password, const QString& confirmation) {
    if (password.isEmpty()) {
        return QStringLiteral("The password field is required.");
    }
    // Counts code points, not UTF-16 units: four emoji outside the basic plane have a size() of 8
    // but count as 4 here, and are refused.
    if (password.toUcs4().size() < 8) {
        return QStringLiteral("The password field must be at least 8 characters.");
    }
    if (password != confirmation) {
        return QStringLiteral("The password field confirmation does not match.");
    }
    return std::nullopt;
}

} // namespace

void Account::setPassword(const QString& password) {
    // Each call draws a new salt from two 64-bit numbers written in base 36, so the same password
    // set twice gives different hashes. The salt has to be in place before the next line derives
    // from it.
    passwordSalt = QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    passwordHash = derive(password, passwordSalt);
}

bool Account::checkPassword(const QString& password) const {
    // An account whose password was never set has an empty hash and matches nothing, not even an
    // empty password.
    return !passwordHash.isEmpty() && derive(password, passwordSalt) == passwordHash;
}

Json Account::toJson() const {
    return {{"id", id},
            {"admin", false},
            {"username", s8(username)},
            {"email", s8(email)},
            {"first_name", s8(firstName)},
            {"last_name", s8(lastName)},
            {"language", s8(language)}};
}

bool ApiKey::matchesSecret(const QString& secret) const {
    // The sim:: prefix is needed: inside the struct, the plain name means the stored field and
    // hides the function.
    return !secretHash.isEmpty() && sim::secretHash(secret) == secretHash;
}

// An "@" in the input picks the address as the field to compare, otherwise the user name, both
// without regard to case. The first account that matches decides: a wrong password there ends the
// search with nullptr, the same answer as for an unknown user.
Account* findLogin(PanelState& state, const QString& user, const QString& password) {
    const bool byEmail = user.contains(QLatin1Char('@'));
    for (const auto& a : state.accounts()) {
        const QString& key = byEmail ? a->email : a->username;
        if (key.compare(user, Qt::CaseInsensitive) == 0) {
            return a->checkPassword(password) ? a.get() : nullptr;
        }
    }
    return nullptr;
}

// Collects all problems before answering, so one response can report several fields. The account
// is built only when none was found, and `created` may be null when the caller doesn't need it.
Result registerAccount(PanelState& state, const Json& body, Account** created) {
    // Like the panel's framework: texts trimmed except passwords, every field checked, the
    // first message of each failing field reported.
    const QString email = trimmed(body, "email");
    // Lowercased before the pattern below is applied, since that accepts only a-z and 0-9 at both
    // ends: "Bob" is registered as "bob".
    const QString username = trimmed(body, "username").toLower();
    QString first = trimmed(body, "name_first");
    // Either spelling of the name is accepted, with name_first winning when both are filled. A
    // problem is reported under name_first whichever was sent; the last name works the same way.
    if (first.isEmpty()) {
        first = trimmed(body, "first_name");
    }
    QString last = trimmed(body, "name_last");
    if (last.isEmpty()) {
        last = trimmed(body, "last_name");
    }
    const QString password = text(body, "password");

    Failure f{422, QStringLiteral("ValidationException"), {}, Json::object()};
    // Keeps the first message of a field and drops later ones, so the order of the checks below
    // decides what the user reads.
    auto fail = [&](const char* field, const QString& msg) {
        if (!f.fields.contains(field)) {
            f.fields[field] = Json::array({msg.toStdString()});
        }
    };
    if (auto m =
            checkRules(QStringLiteral("email"), email, QStringLiteral("required|email|max:191"))) {
        fail("email", *m);
    }
    if (auto m = checkRules(
            QStringLiteral("username"), username,
            QStringLiteral("required|between:1,191|regex:/^[a-z0-9]([\\w\\.-]+)[a-z0-9]$/"))) {
        fail("username", *m);
    }
    // The uniqueness checks skip empty values, which would otherwise match an account stored
    // without that value. They run after the format rules, so a malformed address keeps its format
    // message.
    for (const auto& a : state.accounts()) {
        if (!email.isEmpty() && a->email.compare(email, Qt::CaseInsensitive) == 0) {
            fail("email", QStringLiteral("The email has already been taken."));
        }
        if (!username.isEmpty() && a->username.compare(username, Qt::CaseInsensitive) == 0) {
            fail("username", QStringLiteral("The username has already been taken."));
        }
    }
    if (auto m =
            checkRules(QStringLiteral("name first"), first, QStringLiteral("nullable|max:191"))) {
        fail("name_first", *m);
    }
    if (auto m =
            checkRules(QStringLiteral("name last"), last, QStringLiteral("nullable|max:191"))) {
        fail("name_last", *m);
    }
    if (auto m = passwordProblem(password, text(body, "password_confirmation"))) {
        fail("password", *m);
    }
    if (!f.fields.empty()) {
        // The summary line repeats one of the collected messages. Indexing [0] relies on fail()
        // storing an array with exactly one text per field.
        f.detail = QString::fromStdString(f.fields.begin().value()[0].get<std::string>());
        return f;
    }
    auto account = std::make_unique<Account>();
    // The id is taken only after validation, so a refused registration uses up no number.
    account->id = state.ids().accounts.take();
    account->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    account->username = username;
    account->email = email;
    account->firstName = first;
    account->lastName = last;
    account->setPassword(password);
    account->created = account->updated = state.now();
    Account& added = state.addAccount(std::move(account));
    if (created) {
        *created = &added;
    }
    return std::nullopt;
}

// `old` must not be null. It is written only on success, just before the address is replaced, so
// the caller can report both.
Result changeEmail(PanelState& state, Account& account, const Json& body, QString* old) {
    // The password first: a wrong one says so before anything about the address.
    if (!account.checkPassword(text(body, "password"))) {
        return Failure::display(
            QStringLiteral("The password provided was invalid for this account."));
    }
    const QString email = text(body, "email").trimmed();
    Failure bad = Failure::listedInvalid();
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    // One chain, so at most one problem is reported, and the other accounts are searched only for
    // an address that is well formed and short enough.
    if (email.isEmpty()) {
        bad.add(QStringLiteral("email"), QStringLiteral("required"),
                QStringLiteral("The email field is required."));
    } else if (!address.match(email).hasMatch()) {
        bad.add(QStringLiteral("email"), QStringLiteral("email"),
                QStringLiteral("The email must be a valid email address."));
    } else if (email.size() > 191) {
        bad.add(QStringLiteral("email"), QStringLiteral("max"),
                QStringLiteral("The email must not be greater than 191 characters."));
    } else {
        for (const auto& a : state.accounts()) {
            // The account itself is left out, so a user can change just the letter case of their
            // own address.
            if (a.get() != &account && a->email.compare(email, Qt::CaseInsensitive) == 0) {
                bad.add(QStringLiteral("email"), QStringLiteral("unique"),
                        QStringLiteral("The email has already been taken."));
                break;
            }
        }
    }
    if (!bad.fields.empty()) {
        return bad;
    }
    *old = account.email;
    account.email = email;
    account.updated = state.now();
    return std::nullopt;
}

// The current password is checked before the new one is looked at. A failure returns before
// setPassword, so the old password keeps working.
Result changePassword(PanelState& state, Account& account, const Json& body) {
    if (!account.checkPassword(text(body, "current_password"))) {
        return Failure::display(
            QStringLiteral("The password provided was invalid for this account."));
    }
    const QString password = text(body, "password");
    if (auto m = passwordProblem(password, text(body, "password_confirmation"))) {
        return Failure::invalid(QStringLiteral("password"), *m);
    }
    account.setPassword(password);
    account.updated = state.now();
    return std::nullopt;
}

namespace {

// From the system's generator: the state's own is seeded so that seeded records repeat, which a
// secret (and the printed demo key) must not.
QString systemRandom(int length) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    for (int i = 0; i < length; ++i) {
        // bounded(62) gives 0 to 61, which covers the 26 + 26 + 10 characters of the alphabet and
        // never reaches the string's closing zero. Changing the alphabet means changing this
        // number too.
        out.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(62)]));
    }
    return out;
}

// Only the answer that creates a key ever holds its secret; the panel keeps the hash.
QString keepNewKey(Account& account, ApiKey key) {
    const QString secret = systemRandom(32);
    key.secretHash = secretHash(secret);
    // Growing the vector can move its elements, so pointers to this account's keys, such as those
    // in a KeyMatch, must not be kept across this call.
    account.apiKeys.push_back(std::move(key));
    return secret;
}

} // namespace

Result createApiKey(PanelState& state, Account& account, const Json& body, ApiKey* created,
                    QString* secret) {
    const QString description = trimmed(body, "description");
    if (auto m = checkRules(QStringLiteral("description"), description,
                            QStringLiteral("required|min:4|max:500"))) {
        return Failure::invalid(QStringLiteral("description"), *m);
    }
    // With 24 keys one more is accepted, with 25 it is refused. The limit applies here only;
    // addApiKey doesn't check it.
    if (account.apiKeys.size() >= 25) {
        return Failure::display(
            QStringLiteral("You have reached the account limit for number of API keys."));
    }
    const QStringList allowed = strings(body, "allowed_ips");
    Failure bad = Failure::listedInvalid();
    if (allowed.size() > 50) {
        bad.add(QStringLiteral("allowed_ips"), QStringLiteral("max"),
                QStringLiteral("The allowed ips must not have more than 50 items."));
    }
    // Each bad entry is reported under its own index counted from 0, so a wrong third address
    // appears as allowed_ips.2 and the others are still checked.
    for (qsizetype i = 0; i < allowed.size(); ++i) {
        const QString entry = allowed.at(i).trimmed();
        const bool range = entry.contains(QLatin1Char('/'));
        const bool ok = range ? QHostAddress::parseSubnet(entry).first.protocol() !=
                                    QAbstractSocket::UnknownNetworkLayerProtocol
                              : !QHostAddress(entry).isNull();
        if (!ok) {
            bad.add(QStringLiteral("allowed_ips.%1").arg(i), QString(),
                    QStringLiteral("\"%1\" is not a valid IP address or CIDR range.").arg(entry));
        }
    }
    if (!bad.fields.empty()) {
        return bad;
    }
    ApiKey key;
    // The prefix and 13 random characters make 16, the length at which findApiKey splits the
    // bearer value. A different length here would make the key impossible to match.
    key.identifier = QStringLiteral("vhk") + state.randomString(13);
    key.description = description;
    key.allowedIps = allowed;
    key.created = state.now();
    // The key is passed by value, so the local one never gets the hash. That is why `created` is
    // filled from the stored element.
    const QString plain = keepNewKey(account, key);
    if (created) {
        *created = account.apiKeys.back();
    }
    if (secret) {
        *secret = plain;
    }
    return std::nullopt;
}

// Used both when a key is stored and when one is presented, so a change here would invalidate the
// stored keys.
QByteArray secretHash(const QString& secret) {
    return QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256);
}

QString addApiKey(PanelState& state, Account& account, const QString& description) {
    ApiKey key;
    key.identifier = QStringLiteral("vhk") + systemRandom(13);
    key.description = description;
    key.created = state.now();
    // Copied out first, because the key is moved away in the next statement.
    const QString identifier = key.identifier;
    return identifier + keepNewKey(account, std::move(key));
}

KeyMatch findApiKey(PanelState& state, const QByteArray& bearer) {
    // Identifier (16) then secret (32), as the panel hands them out.
    const QString value = QString::fromLatin1(bearer);
    // 16 characters of identifier plus 32 of secret make 48. Other lengths, an empty value
    // included, end here without a search.
    if (value.size() != 48) {
        return {};
    }
    const QString identifier = value.left(16);
    const QString secret = value.mid(16);
    for (const auto& a : state.accounts()) {
        for (ApiKey& k : a->apiKeys) {
            // Both parts must match before the last use is touched, so a wrong secret leaves the
            // time unchanged. The search continues after a mismatch.
            if (k.identifier == identifier && k.matchesSecret(secret)) {
                k.lastUsed = state.now();
                return {a.get(), &k};
            }
        }
    }
    return {};
}

Result deleteApiKey(Account& account, const QString& identifier) {
    return removeOne(account.apiKeys, [&](const ApiKey& k) { return k.identifier == identifier; });
}

} // namespace sim
