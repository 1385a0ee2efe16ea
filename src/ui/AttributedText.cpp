/*
 * Builds text as a list of attributed runs behind a shared pointer that stays null until the first
 * append. Reads go through runs(), which falls back to one static empty list; appends go through
 * ownRuns(), which first copies a list that another holder shares.
 */
#include "ui/AttributedText.h"

namespace ovra {

const std::vector<TextRun>& AttributedText::noRuns()
{
    static const std::vector<TextRun> none;
    return none;
}

std::vector<TextRun>& AttributedText::ownRuns()
{
    if (!runs_)
        runs_ = std::make_shared<std::vector<TextRun>>();
    else if (runs_.use_count() > 1)
        runs_ = std::make_shared<std::vector<TextRun>>(*runs_);
    return *runs_;
}

AttributedText& AttributedText::append(std::string text, TextAttributes attributes)
{
    // Empty pieces stop here, before ownRuns() allocates, so no empty run is stored and empty()
    // need only look at the list.
    if (text.empty())
        return *this;
    std::vector<TextRun>& runs = ownRuns();
    // Neighbours alike merge, so equal texts compare equal however they were built.
    if (!runs.empty() && runs.back().attributes == attributes)
        runs.back().text += text;
    else
        runs.push_back({std::move(text), std::move(attributes)});
    return *this;
}

AttributedText& AttributedText::append(const AttributedText& other)
{
    // Held while appended, so appending a text to itself reads the runs it had.
    std::shared_ptr<std::vector<TextRun>> from = other.runs_;
    if (!from)
        return *this;
    for (const TextRun& r : *from)
        append(r.text, r.attributes);
    return *this;
}

std::string AttributedText::string() const
{
    std::string s;
    for (const TextRun& r : runs())
        s += r.text;
    return s;
}

bool AttributedText::empty() const { return runs().empty(); }

bool AttributedText::isPlain() const
{
    // A text without runs is plain too, as the loop finds nothing to object to.
    for (const TextRun& r : runs())
        if (!(r.attributes == TextAttributes{}))
            return false;
    return true;
}

} // namespace ovra
