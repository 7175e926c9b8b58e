# fish completion for corbelle-cli. The candidates come from the program
# itself (corbelle-cli --complete WORD...), made from the tables its parser
# runs on, so they are the commands and options its --help lists.

function __corbelle_cli_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l program $tokens[1]
    set -e tokens[1]
    for line in ($program --complete $tokens $current 2>/dev/null)
        if not string match -q ':files *' -- $line
            printf '%s\n' $line
            continue
        end
        set -l parts (string split \t -- (string replace ':files ' '' -- $line))
        set -l prefix $parts[1]
        set -l exts (string split ' ' -- $parts[2])
        set -l value (string sub -s (math (string length -- "$prefix") + 1) -- $current)
        for f in $value*
            if test -d $f
                printf '%s%s/\n' $prefix $f
            else if test -z "$parts[2]"
                printf '%s%s\n' $prefix $f
            else
                for ext in $exts
                    if string match -qi -- "*.$ext" $f
                        printf '%s%s\n' $prefix $f
                        break
                    end
                end
            end
        end
    end
end

complete -c corbelle-cli -f -a '(__corbelle_cli_complete)'
