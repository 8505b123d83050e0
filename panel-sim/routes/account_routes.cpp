/*
 * Serves the signed-in account's own endpoints for its password, email, SSH keys and API keys. The
 * handlers are lambdas that hold the router or its state by reference, so both must outlive the
 * registered routes. Changes go through state functions working on c.account; where one returns a
 * Failure, it becomes the error response, and a change that took place is logged before the answer
 * goes out. Reads turn the account's key lists into records through router.whole.
 */
#include "resource_routes.h"

#include "router.h"
#include "state/panel_state.h"

namespace sim {

namespace {

Json apiKeyJson(const ApiKey& k) {
    // Starting from an explicit array sends a key without listed addresses as [], where a default
    // Json would go out as null.
    Json ips = Json::array();
    for (const QString& ip : k.allowedIps) {
        ips.push_back(s8(ip));
    }
    return record("api_key", {{"identifier", s8(k.identifier)},
                              {"description", s8(k.description)},
                              {"allowed_ips", std::move(ips)},
                              {"last_used_at", nullable(k.lastUsed)},
                              {"created_at", s8(isoTime(k.created))}});
}

Json sshKeyJson(const SshKey& k) {
    return record("ssh_key", {{"name", s8(k.name)},
                              {"fingerprint", s8(k.fingerprint)},
                              {"public_key", s8(k.pem)},
                              {"created_at", s8(isoTime(k.created))}});
}

} // namespace

void addAccountRoutes(Router& router) {
    PanelState& state = router.state();

    router.add("PUT", "api/client/account/password", [&state](RouteContext& c) {
        // A Result that holds a value is a refusal, so the if body is the error path and falling
        // through means the change is done.
        if (Result f = changePassword(state, *c.account, c.body)) {
            return failureResponse(*f);
        }
        logActivity(state, c, "user:account.password-changed");
        return SimResponse::empty(204);
    });
    router.add("PUT", "api/client/account/email", [&state](RouteContext& c) {
        // The previous address has to come back through old, because c.account->email already
        // holds the new one when the entry is written.
        QString old;
        if (Result f = changeEmail(state, *c.account, c.body, &old)) {
            return failureResponse(*f);
        }
        logActivity(state, c, "user:account.email-changed",
                    {{"old", s8(old)}, {"new", s8(c.account->email)}});
        return SimResponse::empty(204);
    });
    router.add("GET", "api/client/account/ssh-keys", [&router](RouteContext& c) {
        const auto& keys = c.account->sshKeys;
        return SimResponse::json(200, router.whole(c, int(keys.size()), [&](int i) {
            return sshKeyJson(keys[std::size_t(i)]);
        }));
    });
    router.add("POST", "api/client/account/ssh-keys", [&state](RouteContext& c) {
        // This starts null and is read only past the refusal check, so addSshKey has to set it
        // whenever it succeeds.
        SshKey* made = nullptr;
        if (Result f = addSshKey(state, *c.account, c.body, &made)) {
            return failureResponse(*f);
        }
        logActivity(state, c, "user:ssh-key.create", {{"fingerprint", s8(made->fingerprint)}});
        return SimResponse::json(200, sshKeyJson(*made));
    });
    // The panel removes by POST, and says nothing when nothing matched.
    router.add("POST", "api/client/account/ssh-keys/remove", [&state](RouteContext& c) {
        const QString fingerprint = c.field("fingerprint");
        // The removal reports nothing back, so the key count tells whether a key went. With two
        // keys, a matching fingerprint leaves one and is logged; an unknown one leaves two and no
        // entry is written.
        const std::size_t before = c.account->sshKeys.size();
        removeSshKey(*c.account, fingerprint);
        if (c.account->sshKeys.size() != before) {
            logActivity(state, c, "user:ssh-key.delete", {{"fingerprint", s8(fingerprint)}});
        }
        return SimResponse::empty(204);
    });
    router.add("GET", "api/client/account/api-keys", [&router](RouteContext& c) {
        const auto& keys = c.account->apiKeys;
        return SimResponse::json(200, router.whole(c, int(keys.size()), [&](int i) {
            return apiKeyJson(keys[std::size_t(i)]);
        }));
    });
    router.add("POST", "api/client/account/api-keys", [&state](RouteContext& c) {
        ApiKey key;
        QString secret;
        if (auto f = createApiKey(state, *c.account, c.body, &key, &secret)) {
            return failureResponse(*f);
        }
        // The entry names the key by its identifier. The secret must stay out of it, since the
        // activity routes show an entry's properties.
        logActivity(state, c, "user:api-key.create", {{"identifier", s8(key.identifier)}});
        Json answer = apiKeyJson(key);
        // The one and only time the secret leaves the panel: beside the record, never in it.
        answer["meta"] = {{"secret_token", s8(secret)}};
        return SimResponse::json(200, answer);
    });
    router.add("DELETE", "api/client/account/api-keys/{key}", [&state](RouteContext& c) {
        // The identifier is looked up among the caller's own keys, as deleteApiKey is given
        // c.account and nothing wider.
        if (Result f = deleteApiKey(*c.account, c.param("key"))) {
            return failureResponse(*f);
        }
        logActivity(state, c, "user:api-key.delete", {{"identifier", s8(c.param("key"))}});
        return SimResponse::empty(204);
    });
}

} // namespace sim
