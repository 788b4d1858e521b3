# bash completion for vorsk: commands, options, actions, and the store and partition names that vorsk lists.

# Options of every command, those that take a value, and each command's own: a new option goes into
# the first list or into its command's, and into the second when it takes a value.
_vorsk_global_options='--demo --sim --image --dest --no-udisks --trace --hash --sparse --compress --split --rescue --retries --used-only --help --version'
_vorsk_value_options='--sim --image --dest --hash --store --partition --start --retries --sparse --compress --split --to --report'
_vorsk_commands='gui list dump verify act restore'
declare -A _vorsk_command_options=(
    [dump]='--store --partition --hidden'
    [verify]='--store --start'
    [restore]='--to --yes --unmount --no-verify --zero-unmapped --report'
)
_vorsk_actions='store= store-index= full partition hidden part= part-index= save'

# Prints the entries of one list ("stores" or "partitions") of the dialog, one a line, as the last
# state that vorsk's --trace output shows for the command that follows (list, or act ACTION...).
_vorsk_list_entries() {
    local list=$1
    shift
    "${_vorsk_source[@]}" --trace "$@" 2>/dev/null |
        sed -n 's/.*"'"$list"'":{"visible":[a-z]*,"entries":\[\([^]]*\)\].*/\1/p' | tail -n 1 |
        sed 's/^"//; s/"$//; s/","/\n/g; s/\\"/"/g; s/\\\\/\\/g'
}

# Readline replaces only the text after the last word-break character of the word (= and : are ones by
# default): the replies leave off what comes before it.
_vorsk_ltrim() {
    local cut=${1%"${1##*[=:]}"} i
    [[ -n $cut && $COMP_WORDBREAKS == *"${cut: -1}"* ]] || return 0
    for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]=${COMPREPLY[i]#"$cut"}
    done
}

_vorsk() {
    local cur prev words cword
    _init_completion -n := || return

    # The source options given so far, to list the same stores as the command will.
    _vorsk_source=("${words[0]}")
    local command='' store='' i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --demo) _vorsk_source+=(--demo) ;;
            --sim | --image | --dest) _vorsk_source+=("${words[i]}" "${words[i + 1]}") ;;
            --store) store=${words[i + 1]} ;;
            gui | list | dump | verify | act | restore) [[ -z $command ]] && command=${words[i]} ;;
        esac
        # An option's value is no command.
        [[ " $_vorsk_value_options " == *" ${words[i]} "* ]] && ((i++))
    done

    case $prev in
        --sim)
            _filedir json
            return
            ;;
        --image)
            _filedir
            return
            ;;
        --dest)
            _filedir -d
            return
            ;;
        --to)
            # Whole disks only: restore refuses partitions.
            COMPREPLY=($(compgen -W "$(lsblk -dnpo NAME 2>/dev/null)" -- "$cur"))
            return
            ;;
        --report)
            _filedir json
            return
            ;;
        --hash)
            COMPREPLY=($(compgen -W 'sha256 none' -- "$cur"))
            return
            ;;
        --split)
            return
            ;;
        --sparse)
            COMPREPLY=($(compgen -W 'auto never' -- "$cur"))
            return
            ;;
        --compress)
            COMPREPLY=($(compgen -W 'none zstd zstd:' -- "$cur"))
            _vorsk_ltrim "$cur"
            return
            ;;
        --store)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(_vorsk_list_entries stores list)" -- "$cur"))
            _vorsk_ltrim "$cur"
            return
            ;;
        --partition)
            local IFS=$'\n'
            [[ -n $store ]] &&
                COMPREPLY=($(compgen -W "$(_vorsk_list_entries partitions act "store=$store" partition)" -- "$cur"))
            return
            ;;
        *)
            # Any other value, a number or a name, is the user's to type.
            [[ " $_vorsk_value_options " == *" $prev "* ]] && return
            ;;
    esac

    if [[ $command == act && $cur != -* ]]; then
        case $cur in
            store=*)
                local IFS=$'\n'
                COMPREPLY=($(compgen -P store= -W "$(_vorsk_list_entries stores list)" -- "${cur#store=}"))
                _vorsk_ltrim "$cur"
                ;;
            *)
                COMPREPLY=($(compgen -W "$_vorsk_actions" -- "$cur"))
                [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
                ;;
        esac
        return
    fi

    if [[ ($command == verify || $command == restore) && $cur != -* ]]; then
        _filedir
        return
    fi

    local words_offered=$_vorsk_global_options
    if [[ -z $command ]]; then
        words_offered+=" $_vorsk_commands"
    else
        words_offered+=" ${_vorsk_command_options[$command]-}"
    fi
    COMPREPLY=($(compgen -W "$words_offered" -- "$cur"))
} &&
    complete -F _vorsk vorsk
