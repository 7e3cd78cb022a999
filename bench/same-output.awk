# Writes the bytes the program writes for well-formed input of one
# "name age" pair a line ended by "*": the yardstick for its speed.
BEGIN { printf "Nome (*=fine): " }
$1 == "*" { printf "I maggiorenni sono = %d\n", adults; exit }
{ printf "Eta': Nome (*=fine): "; if ($2 >= 18) adults++ }
