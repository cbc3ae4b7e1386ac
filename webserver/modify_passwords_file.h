#pragma once

// Adds, changes or (with an empty or null password) removes the line "user:realm:hash" of a
// digest password file, creating the file when it does not exist. The hash is the MD5 of
// "user:realm:password" in lowercase hexadecimal. False when the file or its temporary
// companion ("<file>.tmp") cannot be opened.
bool modify_passwords_file(const char* fileName, const char* realm, const char* user, const char* password);
