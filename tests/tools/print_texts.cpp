// Prints each of the program's texts (text/texts.h) for the check that the
// manual page quotes them, as a reader of the page sees them: each line
// feed a blank, and a line break in place of each %s and %c placeholder,
// since the page shows the pieces around what is filled in.
#include <cstdio>
#include <string_view>

#include "text/texts.h"

int main()
{
    for (std::string_view text : ferrik::text::all) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool placeholder =
                text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'c');
            if (placeholder)
                ++i;
            std::putchar(placeholder ? '\n' : text[i] == '\n' ? ' ' : text[i]);
        }
        std::putchar('\n');
    }
    return 0;
}
