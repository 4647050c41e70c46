# fish completion for varnok, installed as
# share/fish/vendor_completions.d/varnok.fish, where fish looks on the first
# `varnok <TAB>`. Completes the commands (`varnok help` and `varnok date` take
# theirs too), each command's options with the choices of those that have
# them (formats, encodings, line ends, quoting, NUL bytes, the --columns list
# item by item), directories for --out-dir and file names where a file goes.

set -l commands convert check build date help
set -l date_operations add diff weekday format valid

# No file names unless a command takes them.
complete -c varnok -f

# True when the command on the line is $argv[1] (the first word after varnok).
function __varnok_command_is
    set -l words (commandline -opc)
    test (count $words) -ge 2; and test $words[2] = $argv[1]
end

# The --columns list so far with each column that can come next.
function __varnok_columns
    set -l token (commandline -ct)
    set -l given (string replace -r '[^,]*$' '' -- $token)
    for column in archive entry day date text
        if not string match -q -- "*,$column,*" ",$given"
            echo $given$column
        end
    end
end

# varnok itself
complete -c varnok -n __fish_use_subcommand -s h -l help -d 'Print the help and exit'
complete -c varnok -n __fish_use_subcommand -s V -l version -d 'Print the version and exit'
complete -c varnok -n __fish_use_subcommand -a convert -d 'Convert news archives to CSV, JSON Lines or the legacy report'
complete -c varnok -n __fish_use_subcommand -a check -d 'Tabulate entries, dates, size and damage of news archives'
complete -c varnok -n __fish_use_subcommand -a build -d 'Make a news archive from what convert writes'
complete -c varnok -n __fish_use_subcommand -a date -d 'Date arithmetic'
complete -c varnok -n __fish_use_subcommand -a help -d 'Show the help of a command'

# Every command takes -h, --help.
complete -c varnok -n "not __fish_use_subcommand" -s h -l help -d 'Print the help and exit'

# convert
set -l convert "__varnok_command_is convert"
complete -c varnok -n $convert -F -d 'News archive'
complete -c varnok -n $convert -s o -l output -r -F -d 'Write to FILE; - is standard output'
complete -c varnok -n $convert -l out-dir -x -a '(__fish_complete_directories)' -d 'Write DIR/NAME.csv for each archive'
complete -c varnok -n $convert -l format -x -a 'csv jsonl legacy parquet' -d 'Output format'
complete -c varnok -n $convert -l encoding -x -a 'cp437 cp1252 latin1 raw utf8' -d 'Code page of the texts'
complete -c varnok -n $convert -s j -l jobs -x -d 'Archives converted at once with --out-dir'
complete -c varnok -n $convert -s q -l quiet -d 'No progress line'
complete -c varnok -n $convert -l strict -d 'A damaged archive is a failure'
complete -c varnok -n $convert -l columns -x -a '(__varnok_columns)' -d 'Columns and their order'
complete -c varnok -n $convert -l since -x -d 'Keep the entries from DATE on (yyyy-mm-dd)'
complete -c varnok -n $convert -l until -x -d 'Keep the entries up to DATE (yyyy-mm-dd)'
complete -c varnok -n $convert -l limit -x -d 'Stop after N entries'
complete -c varnok -n $convert -l delimiter -x -d 'Field delimiter, one byte'
complete -c varnok -n $convert -l tsv -d 'Tab-separated values'
complete -c varnok -n $convert -l line-end -x -a 'crlf lf' -d 'Line end'
complete -c varnok -n $convert -l quote -x -a 'all minimal' -d 'Which fields are quoted'
complete -c varnok -n $convert -l no-header -d 'No header line'
complete -c varnok -n $convert -l bom -d 'A UTF-8 byte order mark first'
complete -c varnok -n $convert -l nul -x -a 'replace drop keep' -d 'What becomes of a NUL byte in a text'
complete -c varnok -n $convert -l lossless -d 'Every entry, texts as they are, the reserved field (JSON Lines, Parquet)'
complete -c varnok -n $convert -l compression -x -a 'zstd none' -d 'Parquet: how the pages are compressed'
complete -c varnok -n $convert -l match -x -d 'Only entries whose text matches PATTERN'
complete -c varnok -n $convert -s i -l ignore-case -d '--match: letters match in either case'

# check
set -l check "__varnok_command_is check"
complete -c varnok -n $check -F -d 'News archive'
complete -c varnok -n $check -l json -d 'One JSON object per archive'
complete -c varnok -n $check -l summary -d 'One line per archive: name, verdict, entries, dates'

# build
set -l build "__varnok_command_is build"
complete -c varnok -n $build -F -d 'CSV, TSV, legacy report or JSON Lines file'
complete -c varnok -n $build -s o -l output -r -F -d 'The archive to write; - is standard output'
complete -c varnok -n $build -l encoding -x -a 'cp437 cp1252 latin1 raw utf8' -d 'Code page to store the texts in'
complete -c varnok -n $build -l format -x -a 'csv jsonl' -d 'Input format'
complete -c varnok -n $build -l delimiter -x -d 'CSV: the byte between fields'
complete -c varnok -n $build -l tsv -d 'Tab-separated values'
complete -c varnok -n $build -l no-header -d 'No header line; --columns names the fields'
complete -c varnok -n $build -s q -l quiet -d 'No progress line'
complete -c varnok -n $build -l columns -x -d 'With --no-header: the fields in order'

# date OPERATION
set -l date_without_operation "__varnok_command_is date; and not __fish_seen_subcommand_from $date_operations"
complete -c varnok -n $date_without_operation -a add -d 'The date DAYS days later'
complete -c varnok -n $date_without_operation -a diff -d 'Days from SECOND to FIRST'
complete -c varnok -n $date_without_operation -a weekday -d "The weekday's name"
complete -c varnok -n $date_without_operation -a format -d 'The date written by a mask'
complete -c varnok -n $date_without_operation -a valid -d 'Yes for a date the others take, else no'

# help COMMAND
set -l help_without_command "__varnok_command_is help; and test (count (commandline -opc)) -eq 2"
complete -c varnok -n $help_without_command -a "$commands"
set -l help_date "__varnok_command_is help; and test (count (commandline -opc)) -eq 3; and __fish_seen_subcommand_from date"
complete -c varnok -n $help_date -a "$date_operations"
