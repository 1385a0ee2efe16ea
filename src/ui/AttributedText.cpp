#include "ui/AttributedText.h"

namespace ovra {

AttributedText& AttributedText::append(std::string text, TextAttributes attributes)
{
    if (text.empty())
        return *this;
    // Neighbours alike merge, so equal texts compare equal however they were built.
    if (!runs_.empty() && runs_.back().attributes == attributes)
        runs_.back().text += text;
    else
        runs_.push_back({std::move(text), std::move(attributes)});
    return *this;
}

AttributedText& AttributedText::append(const AttributedText& other)
{
    for (const TextRun& r : other.runs_)
        append(r.text, r.attributes);
    return *this;
}

std::string AttributedText::string() const
{
    std::string s;
    for (const TextRun& r : runs_)
        s += r.text;
    return s;
}

bool AttributedText::empty() const { return runs_.empty(); }

bool AttributedText::isPlain() const
{
    for (const TextRun& r : runs_)
        if (!(r.attributes == TextAttributes{}))
            return false;
    return true;
}

} // namespace ovra
