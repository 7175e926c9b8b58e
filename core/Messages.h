#pragma once

#include <string>
#include <vector>

namespace corbelle {

// Where the core's plain messages go: the editor shows a box, the CLI prints,
// a test records them. Texts are GBK.
class Messages {
public:
    virtual ~Messages() = default;
    virtual void Show(const std::string& gbkText) = 0;
};

class RecordedMessages : public Messages {
public:
    void Show(const std::string& gbkText) override { texts.push_back(gbkText); }
    std::vector<std::string> texts;
};

}  // namespace corbelle
