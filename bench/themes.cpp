// Decoding, sanitising and re-encoding the largest designed theme: a scene of 40 props and 4
// widgets, six picture layers, a custom effect, a swipe-in style, a placement and a grid.
#include "themes/ThemeStyle.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// Lo-fi Rain's layers, placement and props (its ten props four times over) with Dashboard's grid,
// widgets and widget style, a swipe-in style of its own and a sound.
std::string largestTheme()
{
    using ovra::json::Value;
    // Encoding a default ThemeStyle and parsing it back gives a document that already holds what
    // the encoder writes for a default style. The lines below only replace or add keys, so a
    // change to the defaults carries over to the benchmark by itself.
    Value style = Value::parse(ovra::json::encodeText(ovra::ThemeStyle{}));
    style["background"] = "image";
    style["bundledImage"] = "lofi";
    style["effect"] = "rain";
    style["font"] = "outfit";
    style["layout"] = "grid";
    style["sound"] = "Rhodes";
    // Each value is split over adjacent raw strings that the compiler joins without a separator,
    // so a comma between two JSON items has to sit inside one of the pieces, as it does at the end
    // of this one.
    style["layers"] = Value::parse(R"([{"image":"lofi-outside","opacity":1,"motion":"drift","amount":0.4,"speed":0.5},)"
                                   R"({"effect":"rain","opacity":1,"amount":1,"speed":1},{"image":"lofi-room","opacity":1,"amount":1,"speed":1}])");
    style["swipe"] = Value::parse(R"({"preset":"curtain","backdrop":{"opacity":1,"scale":1},"content":{"opacity":0.4,"y":-60},)"
                                  R"("mask":{"kind":"wipe","softness":0.35},"curve":"linear","lag":0.15,"bounce":0})");
    style["placement"] = Value::parse(R"({"col":12,"row":8,"anchor":"center","width":18,"align":"center","scale":1,"dx":-1,"dy":0,)"
                                      R"("parts":["countdown","title","details","buttons","stillOn","hints"]})");
    style["grid"] = Value::parse(R"({"blocks":[{"part":"countdown","col":1.5,"row":4.5,"span":8,"anchor":"bottomLeading"},)"
                                 R"({"part":"title","col":1.5,"row":5,"span":13,"anchor":"topLeading"},)"
                                 R"({"part":"details","col":1.5,"row":9,"span":13,"anchor":"topLeading"},)"
                                 R"({"part":"buttons","col":1.5,"row":10.5,"span":13,"anchor":"topLeading"},)"
                                 R"({"part":"stillOn","col":1.5,"row":12.5,"span":12,"anchor":"topLeading"},)"
                                 R"({"part":"hints","col":1.5,"row":15,"span":12,"anchor":"bottomLeading"}]})");
    // Ten props, kept as text rather than as a parsed value because the loop below parses them
    // anew in each round.
    const char* lofiProps = R"([
      {"id":"light","kind":"image","look":{"image":"lofi-light","size":960,"opacity":0.45},"at":{"x":0.5,"y":0.5,"depth":0.05,"pin":"picture"}},
      {"id":"lampOff","kind":"circle","look":{"color":"#05070D","size":760,"opacity":0.55,"soft":true},"at":{"x":0.81,"y":0.45,"depth":0.1,"pin":"picture"},"hidden":true},
      {"id":"cat","kind":"image","look":{"image":"lofi-cat-1","size":184,"anchor":"bottom"},"at":{"x":0.632,"y":0.62,"depth":0.6,"pin":"picture"},
       "behaviours":[{"type":"breathe","amount":1,"speed":0.45}],"reactions":[{"on":"click","do":"say","text":"mrrp"},{"on":"click","do":"sound","text":"Purr"}]},
      {"id":"zzz","kind":"text","look":{"text":"z z","size":18,"color":"#FFE6C2","opacity":0.7,"font":"rounded","weight":"semibold"},
       "at":{"x":0.572,"y":0.565,"depth":0.7,"pin":"picture"},"behaviours":[{"type":"float","amount":0.6,"speed":0.35}]},
      {"id":"steam","kind":"particles","look":{"color":"#FFF4E6","size":9,"count":10,"drift":"rise","spread":0.04,"opacity":0.28},"at":{"x":0.759,"y":0.655,"pin":"picture"}},
      {"id":"light1","kind":"circle","look":{"color":"#FFD08A","size":20,"opacity":0.5,"soft":true},"at":{"x":0.512,"y":0.039,"depth":0.2,"pin":"picture"},
       "behaviours":[{"type":"blink","amount":0.6,"speed":0.35}]},
      {"id":"light2","kind":"circle","look":{"color":"#FFD08A","size":20,"opacity":0.5,"soft":true},"at":{"x":0.598,"y":0.055,"depth":0.2,"pin":"picture"},
       "behaviours":[{"type":"blink","amount":0.6,"speed":0.22}]},
      {"id":"light3","kind":"circle","look":{"color":"#FFD08A","size":20,"opacity":0.5,"soft":true},"at":{"x":0.666,"y":0.034,"depth":0.2,"pin":"picture"},
       "behaviours":[{"type":"blink","amount":0.6,"speed":0.3}]},
      {"id":"mug","kind":"circle","look":{"color":"#000000","size":70,"opacity":0},"at":{"x":0.759,"y":0.715,"depth":0.7,"pin":"picture"},
       "reactions":[{"on":"click","do":"say","text":"still warm"}]},
      {"id":"lamp","kind":"circle","look":{"color":"#000000","size":100,"opacity":0},"at":{"x":0.824,"y":0.356,"depth":0.8,"pin":"picture"},
       "reactions":[{"on":"click","do":"toggle","target":"light"},{"on":"click","do":"toggle","target":"lampOff"},{"on":"click","do":"sound","text":"Tink"},
                    {"on":"key","key":"l","do":"toggle","target":"light"},{"on":"key","key":"l","do":"toggle","target":"lampOff"}]}
    ])";
    // Collects the renamed copies of all rounds. Ten props over four rounds give the forty entries
    // of the scene.
    Value props = Value::array();
    // The round number is appended to each id to keep the copies apart. "cat" becomes "cat0" to
    // "cat3", and "light" and "light1" don't meet either: the first gives "light0" to "light3",
    // the second "light10" to "light13".
    for (int round = 0; round < 4; ++round)
        for (Value prop : Value::parse(lofiProps)) {
            // The prop is a copy taken from a fresh parse, so the suffix is added to the plain id
            // each time. Editing one shared value would pile the suffixes up, as in "cat01".
            prop["id"] = prop["id"].get<std::string>() + std::to_string(round);
            props.push_back(prop);
        }
    Value widgets = Value::parse(R"([{"kind":"time","x":0.955,"y":0.07,"align":"trailing","options":{"style":"date"}},)"
                                 R"({"kind":"time","x":0.955,"y":0.27,"align":"trailing","options":{"style":"world","zones":["America/New_York","Asia/Tokyo"]}},)"
                                 R"({"kind":"day","x":0.955,"y":0.52,"align":"trailing","options":{"style":"ring"}},)"
                                 R"({"kind":"meetings","x":0.955,"y":0.75,"align":"trailing"}])");
    // In a brace list whose items are all pairs that begin with a string, the JSON library sees an
    // object, so this builds nested objects and not arrays of arrays.
    style["scene"] = {{"props", props}, {"widgets", widgets}, {"widgetStyle", {{"card", "solid"}, {"radius", 14}, {"opacity", 0.08}, {"accent", "accent"}}}};
    // The result is text and not a value, because parsing is part of what the benchmark times.
    return style.dump();
}

void DecodeSanitiseEncodeLargestTheme(benchmark::State& state)
{
    // Built ahead of the loop, since only the loop's iterations are timed. Each iteration then
    // starts from the same text.
    const std::string text = largestTheme();
    std::size_t bytes = 0;
    for (auto _ : state) {
        ovra::json::Value document;
        // A document that fails to parse turns the run into an error, so a mistake in the literals
        // above can't pass for a fast result.
        if (!ovra::json::parse(text, document))
            state.SkipWithError("the style document doesn't parse");
        // The order matters: decode makes a style from the JSON, sanitised works on that style,
        // and the encoder gets the sanitised result. All three steps, with the parse before them,
        // count towards the time.
        ovra::ThemeStyle style = ovra::ThemeStyle::decode(document).sanitised();
        std::string out = ovra::json::encodeText(style);
        // Assigned and not summed, so the counter gives the size of one encoded style however many
        // iterations run.
        bytes = out.size();
        // Without this the compiler could treat the encoded text as unused and drop work that
        // should be timed.
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = double(bytes);
}
// With aggregates only, the five repetitions appear as figures such as the mean, median and
// standard deviation, and not as five separate rows.
BENCHMARK(DecodeSanitiseEncodeLargestTheme)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
