// TLifeToken: lets what runs later on an object's behalf (a worker's end report posted to
// a window, an action waiting for other work to end) find out whether the object still
// lives. The object holds the token; the later work keeps a TLifeWatch of it.
#pragma once

#include <memory>

namespace platform {

class TLifeWatch {
public:
    explicit TLifeWatch(const std::shared_ptr<const char>& token) : token_(token) {}
    bool Alive() const { return !token_.expired(); }

private:
    std::weak_ptr<const char> token_;
};

class TLifeToken {
public:
    TLifeToken() = default;
    // A copy of an object is another object: it gets a token of its own.
    TLifeToken(const TLifeToken&) : TLifeToken() {}
    TLifeToken& operator=(const TLifeToken&) { return *this; }

    TLifeWatch Watch() const { return TLifeWatch(token_); }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

}  // namespace platform
