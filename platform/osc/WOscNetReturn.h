#pragma once

// Where a received message came from, as the receiving server can answer it. Servers derive
// their own address kinds from it; the receive path hands one to every method handler.
class WOscNetReturn {
public:
    virtual ~WOscNetReturn() = default;

protected:
    WOscNetReturn() = default;
    WOscNetReturn(const WOscNetReturn&) = default;
    WOscNetReturn& operator=(const WOscNetReturn&) = default;
};
