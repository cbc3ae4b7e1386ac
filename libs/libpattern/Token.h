#pragma once

#include <ostream>
#include <string>

// A keyword of a TokenList with its identifier. The flag is the owner's; the library only
// keeps it.
class Token {
public:
    Token(std::string token, int id, bool flag = false) : _token(std::move(token)), _id(id), _flag(flag) {}

    const std::string& getToken() const { return _token; }
    int getId() const { return _id; }
    bool getFlag() const { return _flag; }

private:
    std::string _token;
    int _id;
    bool _flag;
};

inline std::ostream& operator<<(std::ostream& out, const Token& token)
{
    return out << token.getToken() << "(" << token.getId() << ")";
}
