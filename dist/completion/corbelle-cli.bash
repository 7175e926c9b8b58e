# bash completion for corbelle-cli. The candidates come from the program
# itself (corbelle-cli --complete WORD...), made from the tables its parser
# runs on, so they are the commands and options its --help lists.

# File names starting with $1 that end in one of the other arguments (any
# case; none given: any file), and folders to go on into.
_corbelle_cli_files()
{
    local value=$1 f ext lower
    shift
    compopt -o filenames 2>/dev/null
    while IFS= read -r f; do
        if [[ -d $f ]] || (($# == 0)); then
            COMPREPLY+=("$f")
            continue
        fi
        lower=${f,,}
        for ext; do
            if [[ $lower == *."$ext" ]]; then
                COMPREPLY+=("$f")
                break
            fi
        done
    done < <(compgen -f -- "$value")
}

_corbelle_cli()
{
    local words=() i w
    # bash splits "--layout=FILE" at "=": put the option and its value together.
    for ((i = 1; i <= COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]-}
        if ((${#words[@]} > 0)) && [[ ${words[-1]} == --* ]] &&
            [[ ($w == = && ${words[-1]} != *=*) || ${words[-1]} == *= ]]; then
            words[-1]+=$w
        else
            words+=("$w")
        fi
    done
    local cur=${words[-1]-} prefix=
    if [[ $cur == --*=* ]]; then
        prefix=${cur%%=*}=
    fi
    local program=${COMP_WORDS[0]/#\~/$HOME} line rest exts
    COMPREPLY=()
    while IFS= read -r line; do
        if [[ $line == ":files "* ]]; then
            rest=${line#:files }
            read -ra exts <<<"${rest#*$'\t'}"
            _corbelle_cli_files "${cur#"$prefix"}" "${exts[@]}"
        else
            line=${line%%$'\t'*}
            COMPREPLY+=("${line#"$prefix"}")
        fi
    done < <("$program" --complete "${words[@]}" 2>/dev/null)
} &&
    complete -F _corbelle_cli corbelle-cli
