# Bash completion for tidora: its commands, each command's options, folders where a folder goes,
# and the journal's run ids after undo.
_tidora()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    local command="" word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            -*) ;;
            *) command=$word; break ;;
        esac
    done

    case $command in
        "")
            mapfile -t COMPREPLY < <(compgen -W "sort watch rules history undo schedule unschedule schedules --show-run --help --version" -- "$current")
            ;;
        sort)
            if [[ ${COMP_WORDS[COMP_CWORD-1]} == --rules ]]; then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$current")
            elif [[ $current == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--dry-run --json --automatic --no-wait --allow-system-folder --rules --explain --recursive --keep-structure --exclude --cross-file-systems --remove-empty-folders --help --version" -- "$current")
            else
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$current")
            fi
            ;;
        watch)
            if [[ $current == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--until-idle --allow-system-folder --recursive --keep-structure --exclude --cross-file-systems --remove-empty-folders --help" -- "$current")
            else
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$current")
            fi
            ;;
        rules)
            if [[ $current == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--check --json --help" -- "$current")
            else
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$current")
            fi
            ;;
        history)
            mapfile -t COMPREPLY < <(compgen -W "--json --limit --help --version" -- "$current")
            ;;
        undo)
            if [[ $current == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--json --no-wait --help --version" -- "$current")
            else
                # The run ids of the newest runs, as the history lists them; looking changes nothing.
                local runs
                runs=$("${COMP_WORDS[0]}" history --limit 50 2>/dev/null | awk '$1 ~ /^[0-9]+$/ { print $1 }')
                mapfile -t COMPREPLY < <(compgen -W "$runs" -- "$current")
            fi
            ;;
        schedule)
            if [[ ${COMP_WORDS[COMP_CWORD-1]} == --every ]]; then
                mapfile -t COMPREPLY < <(compgen -W "hour day week login change" -- "$current")
            elif [[ $current == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--hourly --daily --weekly --at-login --on-change --every --allow-system-folder --recursive --keep-structure --exclude --cross-file-systems --remove-empty-folders --help" -- "$current")
            else
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$current")
            fi
            ;;
        unschedule)
            if [[ $current == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--help" -- "$current")
            else
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$current")
            fi
            ;;
        schedules)
            mapfile -t COMPREPLY < <(compgen -W "--json --help" -- "$current")
            ;;
    esac
}
complete -F _tidora tidora
