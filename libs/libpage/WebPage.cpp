#include "libpage/WebPage.h"

#include <fstream>

WebPage::WebPage(std::string fileName) : _fileName(std::move(fileName)) { readPageFromFile(); }

WebPage::~WebPage() = default;

// The end of the file is tested before each read, so a file ending in a newline gives one more,
// empty, line; carriage returns already in the file stay in their lines.
void WebPage::readPageFromFile()
{
    _pageText.clear();
    std::ifstream file(_fileName);
    std::string line;
    while (file.good() && !file.eof()) {
        std::getline(file, line);
        _pageText += line;
        _pageText += "\r\n";
    }
}

std::ostream& operator<<(std::ostream& out, const WebPage& page) { return out << page.getPageText(); }
