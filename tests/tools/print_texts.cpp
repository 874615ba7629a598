// Prints each of the program's texts (text/texts.h) for the checks that
// the manuals quote them, as a reader sees them: each line feed a blank,
// and a line break in place of each %s and %c placeholder, since a manual
// shows the pieces around what is filled in.  With --standard-error, only
// the texts that may go to standard error, for the check of README.txt.
#include <cstdio>
#include <span>
#include <string_view>

#include "text/texts.h"

int main(int argc, char** argv)
{
    std::span<const std::string_view> texts = ferrik::text::all;
    if (argc > 1 && std::string_view(argv[1]) == "--standard-error")
        texts = ferrik::text::on_standard_error;
    for (std::string_view text : texts) {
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
