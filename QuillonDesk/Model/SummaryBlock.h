#pragma once

#include "QuillonDesk/Model/SummaryInline.h"

#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

namespace quillon {

/// One block of a parsed summary. List items are not grouped: each item is its own block.
struct SummaryBlock {
    struct Heading {
        int level = 1;
        std::vector<SummaryInline> runs;
        bool operator==(const Heading &) const = default;
    };
    struct Paragraph {
        std::vector<SummaryInline> runs;
        bool operator==(const Paragraph &) const = default;
    };
    struct Bullet {
        std::vector<SummaryInline> runs;
        bool operator==(const Bullet &) const = default;
    };
    /// A numbered item keeps the number written in the text.
    struct Numbered {
        std::int64_t number = 0;
        std::vector<SummaryInline> runs;
        bool operator==(const Numbered &) const = default;
    };
    struct Quote {
        std::vector<SummaryInline> runs;
        bool operator==(const Quote &) const = default;
    };

    std::variant<Heading, Paragraph, Bullet, Numbered, Quote> value;

    bool operator==(const SummaryBlock &other) const = default;

    const std::vector<SummaryInline> &runs() const;

    /// The blocks of a summary text, after its LaTeX has been rewritten into the markup.
    static std::vector<SummaryBlock> parse(const QString &text);
};

} // namespace quillon
