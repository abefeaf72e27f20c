#!/usr/bin/perl
# Another program's reading of a table's production index: every tag of the .MDX beside the
# table is walked with the XBase modules, key by key, and must lead to exactly the table's rows:
# each row once (dBase keeps the keys of deleted rows until a pack; a tag with a FOR condition
# holds only the rows it takes), no record number past the table's end, and for a tag on one
# field the key the row holds. Prints one line per tag, with its expression and its descending,
# unique and FOR marks as the file gives them; exits 1 when any tag does not describe the table.
use strict;
use warnings;
use XBase;
use XBase::Index;

my ($dbf) = @ARGV or die "usage: walk_production_index.pl TABLE.DBF\n";
my $table = XBase->new(name => $dbf, ignorememo => 1) or die XBase->errstr;
my $rows = $table->last_record + 1;
my ($stem) = $dbf =~ /^(.*)\.[^.\/]+$/;
my ($mdx) = grep { -f } ("$stem.MDX", "$stem.mdx");
die "no production index beside $dbf\n" unless $mdx;

# The key expression of a tag, from its header block (the reader does not keep it).
sub expression {
    my ($header_page) = @_;
    open my $fh, '<:raw', $mdx or die "$mdx: $!\n";
    seek $fh, $header_page * 512 + 24, 0;
    read $fh, my $text, 220;
    close $fh;
    $text =~ s/\0.*//s;
    return $text;
}

# The FOR condition of a tag, from its header block; empty for none.
sub condition {
    my ($header_page) = @_;
    open my $fh, '<:raw', $mdx or die "$mdx: $!\n";
    seek $fh, $header_page * 512 + 246, 0;
    read $fh, my $flag, 1;
    my $text = '';
    if (ord($flag // "\0") == 1) {
        seek $fh, $header_page * 512 + 512, 0;
        read $fh, $text, 220;
        $text =~ s/\0.*//s;
    }
    close $fh;
    return $text;
}

# A numeric key as the file stores it (the reader hands over its bytes): an exponent byte 0x34 +
# the digits before the point, the digit count << 2 with 0x80 for a negative, two digits a byte.
sub bcd_number {
    my @b = unpack 'C*', $_[0];
    my $count = ($b[1] >> 2) & 0x1f;
    my $digits = '';
    $digits .= ($_ % 2) ? ($b[2 + int($_ / 2)] & 0x0f) : ($b[2 + int($_ / 2)] >> 4)
        for 0 .. $count - 1;
    return 0 if $digits eq '';
    my $value = "0.$digits" * 10**($b[0] - 0x34);
    return ($b[1] & 0x80) ? -$value : $value;
}

my %fields = map { uc($_) => 1 } $table->field_names;
my $index = XBase::Index->new($mdx, dbf => $table) or die XBase::Index->errstr;
my $bad = 0;
for my $tag ($index->tags) {
    my $walk = XBase::Index->new($mdx, tag => $tag, dbf => $table) or die XBase::Index->errstr;
    my $info = $walk->{'tags'}{$tag};
    my $unique = $info->{'unique'} || (($info->{'key_format'} // 0) & 0x40);
    my $descending = (($info->{'key_format_1'} // 0) & 0x08) ? 1 : 0;
    my $for = condition($info->{'header_page'});
    my $field = expression($info->{'header_page'});
    $field =~ s/^\s+|\s+$//g;
    my $marks = " [$field]" . ($descending ? " descending" : "") . ($unique ? " unique" : "") .
                ($for ne '' ? " for $for" : "");
    $field = exists $fields{uc $field} ? uc $field : undef;
    my %seen;
    my ($keys, $past, $twice, $wrong) = (0, 0, 0, 0);
    $walk->prepare_select;
    my $numeric = ($info->{'key_type'} // '') eq 'N';
    while (my ($key, $recno) = $walk->fetch) {
        ++$keys;
        $key = bcd_number($key) if $numeric;
        if ($recno < 1 || $recno > $rows) { ++$past; next; }
        ++$twice if $seen{$recno}++;
        next unless defined $field;
        my (undef, $value) = $table->get_record($recno - 1, $field);  # the deletion flag first
        $value //= '';
        $value = 0 if $numeric && $value !~ /\S/;  # dBase indexes a blank number as 0
        if ($key =~ /^-?[\d.]+(?:e[-+]?\d+)?$/i && $value =~ /^\s*-?[\d.]+\s*$/) {
            ++$wrong if abs($key - $value) > 1e-9;
        } else {
            s/\s+$// for $key, $value;
            ++$wrong if $key ne $value;
        }
    }
    my $missing = ($unique || $for ne '') ? 0 : $rows - scalar(keys %seen);
    my $ok = !$past && !$twice && !$wrong && !$missing;
    $bad ||= !$ok;
    printf "%s %s: %d keys, %d rows, %d past the end, %d twice, %d missing, %d wrong%s%s\n",
        $dbf =~ s/.*\///r, $tag, $keys, $rows, $past, $twice, $missing, $wrong, $marks,
        $ok ? "" : " BAD";
}
exit($bad ? 1 : 0);
