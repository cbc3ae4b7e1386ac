#pragma once

#include <ostream>
#include <string>

// The text of an HTML file, each line followed by "\r\n", ready to send as an HTTP body.
class WebPage {
public:
    // Reads the file at once; a missing file gives an empty page, never an exception.
    explicit WebPage(std::string fileName);
    virtual ~WebPage();

    // Reads the file again, replacing the page text.
    void readPageFromFile();

    const std::string& getFileName() const { return _fileName; }
    const std::string& getPageText() const { return _pageText; }

private:
    std::string _fileName;
    std::string _pageText;
};

std::ostream& operator<<(std::ostream& out, const WebPage& page);
