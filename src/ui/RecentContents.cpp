/*
 * Hands out the one shared store, built on first use.
 */
#include "ui/RecentContents.h"

namespace ovra {

RecentContents& recentlyDrawn()
{
    static RecentContents* recent = new RecentContents;
    return *recent;
}

} // namespace ovra
