#pragma once

// The ways a sign-in can fail that the sign-in page answers with more than the message.

#include "errors.h"

#include <optional>

// The panel wants a captcha answer with the password, which a desktop program cannot give.
class CaptchaRequired : public PanelError {
public:
    using PanelError::PanelError;
};

// Too many attempts (429). `retryAfter` holds the panel's Retry-After in seconds when it sent one.
class RateLimited : public PanelError {
public:
    RateLimited(QString message, std::optional<int> retryAfter)
        : PanelError(std::move(message)), _retryAfter(retryAfter) {}
    std::optional<int> retryAfter() const { return _retryAfter; }

private:
    std::optional<int> _retryAfter;
};

// The two-factor step has outlived the panel's five minutes; only a new password sign-in helps.
class CheckpointExpired : public PanelError {
public:
    using PanelError::PanelError;
};
