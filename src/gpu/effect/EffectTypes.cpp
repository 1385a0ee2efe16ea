/*
 * Maps the type names built into the effect language to Type values through a table that is filled
 * on the first lookup and only read afterwards.
 */
#include "gpu/effect/EffectTypes.h"

#include <unordered_map>

namespace ovra::effect {

std::optional<Type> builtinTypeNamed(const std::string& n)
{
    static const std::unordered_map<std::string, Type> table = [] {
        std::unordered_map<std::string, Type> m;
        m["void"] = scalar(Base::Void);
        m["bool"] = scalar(Base::Bool);
        m["int"] = scalar(Base::Int);
        m["uint"] = scalar(Base::Uint);
        m["float"] = scalar(Base::Float);
        // `half` and its vectors and matrices become the float types, so later checks can't tell
        // the two apart.
        m["half"] = scalar(Base::Float);
        for (int n = 2; n <= 4; ++n) {
            std::string k = std::to_string(n);
            m["float" + k] = vector(Base::Float, n);
            m["half" + k] = vector(Base::Float, n);
            m["int" + k] = vector(Base::Int, n);
            m["uint" + k] = vector(Base::Uint, n);
            m["bool" + k] = vector(Base::Bool, n);
            for (int r = 2; r <= 4; ++r) {
                // Columns come first in the name: `float2x3` has 2 columns of 3 rows, stored as
                // cols 2 and size 3.
                std::string kr = k + "x" + std::to_string(r);
                m["float" + kr] = matrix(n, r);
                m["half" + kr] = matrix(n, r);
            }
        }
        return m;
    }();
    auto it = table.find(n);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

} // namespace ovra::effect
